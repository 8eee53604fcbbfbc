#!/usr/bin/env bash
# CTest fixture: makes the private Wine prefix of one width (32-bit or 64-bit)
# that its comparison tests share, and proves that that width's
# zelvo-win-host.exe starts in it. Fails loudly when Wine is missing or cannot
# run the programs: CI must not pass without it.
#   wine_prefix.sh WIDTH PREFIX DEFAULT-WINDOWS-BUILD      (WIDTH: x86 or x64)
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/wine_width.sh"
width=$1 prefix=$2
wine_width "$width" "$3"
[ -f "$windows_build/zelvo-win-host.exe" ] || fail "$windows_build/zelvo-win-host.exe is missing"

export WINEPREFIX=$prefix
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ ! -f "$prefix/system.reg" ]; then
    rm -rf "$prefix"
    # Output into a file: the wine server that this starts outlives the call
    # and must not hold CTest's pipes open.
    if ! timeout 300 "$wine" wineboot --init >"$log" 2>&1; then
        cat "$log" >&2
        fail "wineboot could not make a $WINEARCH prefix in $prefix"
    fi
    timeout 120 wineserver -w || true
fi
# Without arguments the harness prints its usage and exits with 1. The first
# program after a new prefix now and then meets a wine server that is still
# settling ("wine client error: ... Bad file descriptor") and crashes; it is
# tried again on a fresh server, at most three times in all.
for attempt in 1 2 3; do
    status=0
    timeout 90 "$wine" "$windows_build/zelvo-win-host.exe" >"$log" 2>&1 || status=$?
    if [ "$status" -eq 1 ] && grep -q "usage:" "$log"; then
        break
    fi
    cat "$log" >&2
    [ "$attempt" -lt 3 ] ||
        fail "$windows_build/zelvo-win-host.exe does not run under $wine (exit status $status)"
    echo "attempt $attempt: exit status $status; starting a fresh wine server" >&2
    timeout 60 wineserver -k || true
    timeout 60 wineserver -w || true
done
echo "$("$wine" --version) ($wine) runs $windows_build/zelvo-win-host.exe in $prefix"
