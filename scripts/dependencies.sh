# Debian packages the scripts install when they are missing; sourced by them.
# Two lists, one package a line:
#  - build_packages: what building and running zelvocolor needs (all that
#    `install_dependencies` installs, and all that demo.sh asks for);
#  - test_packages: what the tests add (`install_dependencies test`);
#  - picture_packages: what scripts/pictures.sh adds (`install_dependencies pictures`);
#  - package_packages: what scripts/package.sh adds (`install_dependencies package`);
#  - web_packages: what scripts/web.sh adds to build and serve the page
#    (`install_dependencies web`).
# A package with an ":i386" suffix brings the i386 architecture with it.

build_packages=(
    cmake
    g++
    make
    libspng-dev
    libjpeg62-turbo-dev
    libisal-dev
    libcli11-dev
)

test_packages=(
    # unit and command-line tests, benchmarks
    libgtest-dev
    libbenchmark-dev
    # the Windows plug-ins: cross compilers for both widths, resources read
    # back, Wine for each (wine32:i386 the 32-bit module, wine64 the 64-bit)
    g++-mingw-w64-i686
    binutils-mingw-w64-i686
    g++-mingw-w64-x86-64
    binutils-mingw-w64-x86-64
    icoutils
    wine
    wine32:i386
    wine64
    # the Wine dialog tests: a private X server, Wine's own fonts (the
    # dialogs' MS Sans Serif), and their pictures as PNG
    xvfb
    fonts-wine
    imagemagick
    # one member of the build matrix (tests/matrix), and the libFuzzer targets
    # (scripts/fuzz.sh) with the fuzzer runtime
    clang
    libclang-rt-14-dev
    # the Python package (pybind11 over the library), its tests with numpy,
    # Pillow and pytest, its batch on a Dask cluster, and its wheel
    python3-dev
    pybind11-dev
    python3-pybind11
    python3-numpy
    python3-pil  # also the command-line tests' reader and fixture maker
    python3-pytest
    python3-dask
    python3-distributed
    python3-pip
    python3-setuptools
    python3-wheel
    # the Debian package (dpkg-shlibdeps, file), its checks (pkg-config for
    # the program built against its library), the manual page's check and
    # the Windows archive's listing
    dpkg-dev
    pkgconf
    file
    lintian
    groff-base
    unzip
    # the WebAssembly build (a member of the build matrix, run by Node) and
    # the page's tests in headless Chromium through its WebDriver
    emscripten
    chromium
    chromium-driver
    python3-selenium
)

picture_packages=(
    imagemagick
    fonts-dejavu-core
)

# CPack's Debian generator: dpkg-shlibdeps and the file utility
package_packages=(
    dpkg-dev
    file
)

web_packages=(
    emscripten
    python3
)

# install_dependencies [test | pictures | package | web]
install_dependencies() {
    local packages=("${build_packages[@]}")
    case "${1:-}" in
        test) packages+=("${test_packages[@]}") ;;
        pictures) packages+=("${picture_packages[@]}") ;;
        package) packages+=("${package_packages[@]}") ;;
        web) packages+=("${web_packages[@]}") ;;
    esac
    local missing=()
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ "${#missing[@]}" -gt 0 ] || return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo > /dev/null 2>&1; then
            echo "These Debian packages are missing: ${missing[*]}" >&2
            echo "Installing them needs root, and sudo is not here: run this script as root," >&2
            echo "or install them first (as root: apt-get install ${missing[*]})." >&2
            return 1
        fi
        sudo="sudo"
    fi
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
       ! dpkg --print-foreign-architectures | grep -qx i386 &&
       [ "$(dpkg --print-architecture)" != i386 ]; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
