#!/usr/bin/env bash
# Runs one image through the filter twice, natively (native_reduce with
# ZelvoColor.so) and under 32-bit Wine (zelvo-win-host.exe with
# ZelvoColor.8bf), and requires the same exit status, the same output bytes
# and the same parameter block afterwards. A successful result must also be a
# real reduction: other bytes than the input, at most MAX-COLOURS colours.
#   wine_compare.sh NATIVE-REDUCE MODULE-SO DEFAULT-WINDOWS-BUILD PREFIX WORK-DIR
#                   NAME EXPECTED-STATUS MAX-COLOURS INPUT.ppm [PARAMETERS.bin]
set -euo pipefail
native_reduce=$1 native_module=$2 windows_build=${ZELVO_WINDOWS_BUILD:-$3} prefix=$4
work=$5 name=$6 expected=$7 max_colours=$8 input=$9
parameters=("${@:10}")
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -n "$windows_build" ] || fail "no Windows build: set ZELVO_WINDOWS_BUILD (./scripts/test.sh does)"
command -v wine >/dev/null || fail "wine is not installed"
[ -f "$prefix/system.reg" ] || fail "no wine prefix in $prefix (the wine.prefix test makes it)"
mkdir -p "$work"
native_out=$work/$name.native.ppm windows_out=$work/$name.windows.ppm
rm -f "$native_out" "$windows_out" "$work/$name".*.parameters

native_status=0
"$native_reduce" --parameters-out "$work/$name.native.parameters" "$native_module" "$input" \
    "$native_out" "${parameters[@]}" >"$work/$name.native.log" 2>&1 || native_status=$?

export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
windows_status=0
timeout 900 wine "$windows_build/zelvo-win-host.exe" --parameters-out \
    "$work/$name.windows.parameters" "$windows_build/ZelvoColor.8bf" "$input" "$windows_out" \
    "${parameters[@]}" >"$work/$name.windows.log" 2>&1 || windows_status=$?

echo "native: exit $native_status; $(cat "$work/$name.native.log")"
echo "wine:   exit $windows_status; $(tr -d '\r' <"$work/$name.windows.log")"
[ "$native_status" -eq "$expected" ] || fail "native run: exit status $native_status, expected $expected"
[ "$windows_status" -eq "$expected" ] || fail "wine run: exit status $windows_status, expected $expected"
cmp "$work/$name.native.parameters" "$work/$name.windows.parameters" ||
    fail "the parameter blocks after the runs differ"
[ "$expected" -eq 0 ] || { echo "both runs failed alike, as expected"; exit 0; }

if ! cmp -s "$native_out" "$windows_out"; then
    [ "$(stat -c %s "$native_out")" = "$(stat -c %s "$windows_out")" ] ||
        fail "output sizes differ"
    header_bytes=$(head -n 3 "$native_out" | wc -c)
    width=$(head -n 2 "$native_out" | tail -n 1 | awk '{print $1}')
    differences=$work/$name.differences
    cmp -l "$native_out" "$windows_out" >"$differences" || true
    count=$(wc -l <"$differences")
    echo "$count bytes differ; the first (row, column, channel: native -> wine):" >&2
    head -n 20 "$differences" | while read -r offset a b; do
        index=$((offset - 1 - header_bytes))
        pixel=$((index / 3))
        echo "  ($((pixel / width)), $((pixel % width)), $((index % 3))): $((8#$a)) -> $((8#$b))" >&2
    done
    fail "$name: the Windows build's output differs from the native build's"
fi
header_bytes=$(head -n 3 "$native_out" | wc -c)
colours=$(tail -c +$((header_bytes + 1)) "$native_out" | od -An -v -tx1 -w3 | sort -u | wc -l)
echo "$name: identical, $(stat -c %s "$native_out") bytes, $colours colours"
! cmp -s "$native_out" "$input" || fail "the output is the input unchanged"
[ "$colours" -le "$max_colours" ] || fail "$colours colours, more than $max_colours"
