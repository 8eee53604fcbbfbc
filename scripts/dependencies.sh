# Debian packages the builds and tests need; sourced by the scripts.
# wine and wine32:i386 run the cross-built plug-in in the Windows tests; the
# i386 architecture is added when it is missing.
install_dependencies() {
    local packages=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev libspng-dev libcli11-dev
                    g++-mingw-w64-i686 binutils-mingw-w64-i686 icoutils wine wine32:i386)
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
