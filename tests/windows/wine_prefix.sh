#!/usr/bin/env bash
# CTest fixture: makes the private 32-bit Wine prefix the comparison tests
# share, and proves that zelvo-win-host.exe starts in it. Fails loudly when
# Wine is missing or cannot run 32-bit programs: CI must not pass without it.
#   wine_prefix.sh PREFIX DEFAULT-WINDOWS-BUILD
set -euo pipefail
prefix=$1
windows_build=${ZELVO_WINDOWS_BUILD:-$2}
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "$windows_build" ] || fail "no Windows build: set ZELVO_WINDOWS_BUILD (./scripts/test.sh does)"
[ -f "$windows_build/zelvo-win-host.exe" ] || fail "$windows_build/zelvo-win-host.exe is missing"
command -v wine >/dev/null ||
    fail "wine is not installed; scripts/dependencies.sh installs wine and wine32:i386"

export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ ! -f "$prefix/system.reg" ]; then
    rm -rf "$prefix"
    # Output into a file: the wine server that this starts outlives the call
    # and must not hold CTest's pipes open.
    if ! timeout 300 wine wineboot --init >"$log" 2>&1; then
        cat "$log" >&2
        fail "wineboot could not make a 32-bit prefix in $prefix (is wine32:i386 installed?)"
    fi
    timeout 120 wineserver -w || true
fi
# Without arguments the harness prints its usage and exits with 1.
status=0
timeout 300 wine "$windows_build/zelvo-win-host.exe" >"$log" 2>&1 || status=$?
if [ "$status" -ne 1 ] || ! grep -q "usage:" "$log"; then
    cat "$log" >&2
    fail "zelvo-win-host.exe does not run under wine (exit status $status)"
fi
echo "wine $(wine --version) runs zelvo-win-host.exe in $prefix"
