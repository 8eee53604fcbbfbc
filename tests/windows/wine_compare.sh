#!/usr/bin/env bash
# Runs one image through the filter twice, natively (native_reduce with
# ZelvoColor.so) and under Wine in the given width (zelvo-win-host.exe with
# ZelvoColor.8bf, 32-bit or 64-bit), and requires the same exit status, the
# same output bytes and the same parameter block afterwards. A successful
# result must also be a real reduction: other bytes than the input, and at
# most MAX-COLOURS colours ("any" for a selection, outside which the colours
# stay). The arguments after the input go to both drivers: the parameter
# block file if any, and driver options (--no-buffer-procs, --buffer-space,
# --filter-rect, --alpha).
#   wine_compare.sh WIDTH NATIVE-REDUCE MODULE-SO DEFAULT-WINDOWS-BUILD PREFIX
#                   WORK-DIR NAME EXPECTED-STATUS MAX-COLOURS INPUT.ppm [ARGUMENTS]
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/wine_width.sh"
width=$1 native_reduce=$2 native_module=$3 prefix=$5
work=$6 name=$7 expected=$8 max_colours=$9 input=${10}
parameters=("${@:11}")
wine_width "$width" "$4"
[ -f "$prefix/system.reg" ] || fail "no wine prefix in $prefix (the wine.prefix test makes it)"
mkdir -p "$work"
native_out=$work/$name.native.ppm windows_out=$work/$name.windows.ppm
rm -f "$native_out" "$windows_out" "$work/$name".*.parameters

native_status=0
"$native_reduce" --parameters-out "$work/$name.native.parameters" "$native_module" "$input" \
    "$native_out" "${parameters[@]}" >"$work/$name.native.log" 2>&1 || native_status=$?

export WINEPREFIX=$prefix
windows_status=0
timeout 900 "$wine" "$windows_build/zelvo-win-host.exe" --parameters-out \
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
[ "$max_colours" = any ] || [ "$colours" -le "$max_colours" ] ||
    fail "$colours colours, more than $max_colours"
