# Debian packages the builds and tests need; sourced by the scripts.
install_dependencies() {
    local packages=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev libspng-dev libcli11-dev
                    g++-mingw-w64-i686 binutils-mingw-w64-i686 icoutils)
    local missing=()
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}
