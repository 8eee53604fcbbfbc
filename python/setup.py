"""Builds the zelvocolor package with the project's own CMake build: the
extension, libzelvocolor and the filter module ZelvoColor.so are built by
the tree's rules (the module's numerics depend on its compiler flags) and
installed into the package as the CMake component "python". Everything comes
from Debian's packages (pybind11-dev, python3-dev, cmake, g++, libspng-dev, libjpeg62-turbo-dev,
libisal-dev, libcli11-dev): `pip install --no-build-isolation ./python`, or
`pip wheel --no-build-isolation ./python` for a wheel."""

import os
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
# The project's tree: the folder above this one, or another one given (the
# package test builds a copy of python/ against the tree).
SOURCE = os.environ.get("ZELVOCOLOR_SOURCE_DIR", os.path.dirname(HERE))


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as stream:
        return re.search(r"project\(ZelvoColor VERSION ([0-9.]+)", stream.read()).group(1)


class BuildWithCMake(build_ext):
    def build_extension(self, extension):
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        package = os.path.dirname(os.path.abspath(self.get_ext_fullpath(extension.name)))
        jobs = str(min(os.cpu_count() or 2, 8))
        subprocess.check_call(["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                               "-DBUILD_TESTING=OFF", f"-DPython3_EXECUTABLE={sys.executable}"])
        subprocess.check_call(["cmake", "--build", build, "-j", jobs, "--target",
                               "zelvocolor_python"])
        subprocess.check_call(["cmake", "--install", build, "--component", "python", "--strip",
                               "--prefix", os.path.dirname(package)])


setup(
    name="zelvocolor",
    version=project_version(),
    description="Colour reduction of RGB images to at most N colours (the Zelvo Color filter)",
    license="MIT",
    python_requires=">=3.9",
    packages=["zelvocolor"],
    install_requires=["numpy"],
    extras_require={"pillow": ["Pillow"], "dask": ["dask", "distributed"]},
    ext_modules=[Extension("zelvocolor._zelvocolor", sources=[])],
    cmdclass={"build_ext": BuildWithCMake},
    zip_safe=False,
)
