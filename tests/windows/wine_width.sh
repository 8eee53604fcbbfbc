# Sourced by the Wine scripts: what differs between the 32-bit and the 64-bit
# run. Sets windows_build (from ZELVO_WINDOWS_BUILD or ZELVO_WINDOWS64_BUILD,
# else the default given), wine (the loader to run) and the Wine environment.
#   wine_width WIDTH DEFAULT-WINDOWS-BUILD     (WIDTH: x86 or x64)
wine_width() {
    local width=$1 default_build=$2
    case "$width" in
    x86)
        windows_build=${ZELVO_WINDOWS_BUILD:-$default_build}
        build_variable=ZELVO_WINDOWS_BUILD
        command -v wine >/dev/null ||
            fail "wine is not installed; scripts/dependencies.sh installs wine and wine32:i386"
        wine=wine
        export WINEARCH=win32
        ;;
    x64)
        windows_build=${ZELVO_WINDOWS64_BUILD:-$default_build}
        build_variable=ZELVO_WINDOWS64_BUILD
        # Debian keeps the 64-bit loader out of PATH; /usr/bin/wine prefers the 32-bit one.
        if [ -x /usr/lib/wine/wine64 ]; then
            wine=/usr/lib/wine/wine64
        elif command -v wine64 >/dev/null; then
            wine=wine64
        else
            fail "64-bit wine is not installed; scripts/dependencies.sh installs wine64"
        fi
        export WINEARCH=win64
        ;;
    *) fail "width must be x86 or x64, not '$width'" ;;
    esac
    [ -n "$windows_build" ] ||
        fail "no $width Windows build: set $build_variable (./scripts/test.sh does)"
    # No crash debugger: a program that crashes ends at once instead of
    # waiting in winedbg until the test's timeout.
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
    unset DISPLAY WAYLAND_DISPLAY
}
