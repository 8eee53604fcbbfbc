# Debian packages the scripts install when they are missing; sourced by them.
# Two lists, one package a line:
#  - build_packages: what building and running zelvocolor needs (all that
#    `install_dependencies` installs, and all that demo.sh asks for);
#  - test_packages: what the tests add (`install_dependencies test`);
#  - picture_packages: what scripts/pictures.sh adds (`install_dependencies pictures`).
# A package with an ":i386" suffix brings the i386 architecture with it.

build_packages=(
    cmake
    g++
    make
    libspng-dev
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
    # the Debian package (dpkg-shlibdeps, file), its checks, the manual page's
    # check and the Windows archive's listing
    dpkg-dev
    file
    lintian
    groff-base
    unzip
)

picture_packages=(
    imagemagick
    fonts-dejavu-core
)

# install_dependencies [test | pictures]
install_dependencies() {
    local packages=("${build_packages[@]}")
    case "${1:-}" in
        test) packages+=("${test_packages[@]}") ;;
        pictures) packages+=("${picture_packages[@]}") ;;
    esac
    local missing=()
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ "${#missing[@]}" -gt 0 ] || return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
       ! dpkg --print-foreign-architectures | grep -qx i386 &&
       [ "$(dpkg --print-architecture)" != i386 ]; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
