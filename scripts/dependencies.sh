# Debian packages the builds and tests need; sourced by the scripts.
# wine and wine32:i386 run the cross-built 32-bit plug-in in the Windows
# tests, wine64 the 64-bit one; the i386 architecture is added when it is
# missing.
install_dependencies() {
    local packages=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev libspng-dev libcli11-dev
                    g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64
                    binutils-mingw-w64-x86-64 icoutils wine wine32:i386 wine64)
    local missing=()
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        if ! dpkg --print-foreign-architectures | grep -qx i386 &&
           [ "$(dpkg --print-architecture)" != i386 ]; then
            $sudo dpkg --add-architecture i386
        fi
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}
