#!/usr/bin/env bash
# Runs zelvo-win-host.exe under Wine on a private X server (Xvfb) with a user
# in front of the plug-in's dialogs (tests/windows/DialogUser.cpp, steps from
# SCRIPT), then checks the run's result, the parameter block and the image:
# a successful run must equal, byte for byte, the native build's run with the
# block the dialog left; any other run must leave the image as it was.
# Pictures of the dialogs are saved as PNG files in WORK-DIR. Fails loudly
# when Wine, Xvfb or ImageMagick is missing.
#   wine_dialog.sh WIDTH NATIVE-REDUCE MODULE-SO DEFAULT-WINDOWS-BUILD PREFIX WORK-DIR
#                  NAME SCRIPT EXPECTED-RESULT INPUT.ppm [--about] [OFFSET=VALUE ...]
# OFFSET=VALUE: the 16-bit field at that offset of the block afterwards.
# In SCRIPT, @MODULE_FOLDER@ stands for the module's folder as Windows sees it.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/wine_width.sh"
width=$1 native_reduce=$2 native_module=$3
wine_width "$width" "$4"
prefix=$5 work=$6 name=$7 script=$8 expected=$9 input=${10}
shift 10
about=() fields=()
for argument in "$@"; do
    if [ "$argument" = --about ]; then about=(--about); else fields+=("$argument"); fi
done
command -v Xvfb >/dev/null || fail "Xvfb is not installed; scripts/dependencies.sh installs xvfb"
command -v convert >/dev/null ||
    fail "ImageMagick is not installed; scripts/dependencies.sh installs imagemagick"
[ -f "$prefix/system.reg" ] || fail "no wine prefix in $prefix (the prefix test makes it)"
export WINEPREFIX=$prefix
# A wine server left from a run without a screen would serve this one too.
timeout 30 wineserver -k 2>/dev/null || true

mkdir -p "$work"
run=$work/$name
rm -rf "$run"
mkdir -p "$run"
# A screen of our own, whatever the caller has.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$run/display" 2>"$run/xvfb.log" &
xvfb=$!
cleanup() {
    timeout 30 wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.1; done
[ -s "$run/display" ] || { cat "$run/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=:$(cat "$run/display")

module_folder=$("$wine" winepath -w "$windows_build" 2>/dev/null | tr -d '\r')
[ -n "$module_folder" ] || fail "winepath does not run"
sed "s|@MODULE_FOLDER@|${module_folder//\\/\\\\}|g" "$script" >"$run/steps.txt"

status=0
timeout 150 "$wine" "$windows_build/zelvo-win-host.exe" "${about[@]}" \
    --dialog "$("$wine" winepath -w "$run/steps.txt" | tr -d '\r')" \
    --pictures "$("$wine" winepath -w "$run" | tr -d '\r')" \
    --parameters-out "$run/after.parameters" \
    "$windows_build/ZelvoColor.8bf" "$input" "$run/windows.ppm" >"$run/wine.log" 2>&1 || status=$?
tr -d '\r' <"$run/wine.log"
[ "$status" -ne 3 ] || fail "the user's steps failed (see above)"
grep -qx "result $expected" <(tr -d '\r' <"$run/wine.log") ||
    fail "exit status $status; expected the result $expected"

for picture in "$run"/*.bmp; do
    [ -e "$picture" ] || continue
    base=$(basename "$picture" .bmp)
    convert "$picture" "$work/$name.$base.png" || fail "cannot convert $picture"
    echo "picture: $work/$name.$base.png"
done
[ "${#about[@]}" -eq 0 ] || { echo "$name: result $expected"; exit 0; }

for field in "${fields[@]}"; do
    offset=${field%%=*} value=${field#*=}
    found=$(od -An -t d2 -j "$offset" -N 2 "$run/after.parameters" | tr -d ' ')
    [ "$found" = "$value" ] || fail "block offset $offset holds $found, not $value"
done
if [ "$expected" -eq 0 ]; then
    "$native_reduce" --keep-reminders "$native_module" "$input" "$run/native.ppm" \
        "$run/after.parameters" >"$run/native.log" 2>&1 || { cat "$run/native.log"; fail "native run failed"; }
    cmp "$run/native.ppm" "$run/windows.ppm" || fail "the Windows output differs from the native output"
    ! cmp -s "$run/windows.ppm" "$input" || fail "the image was not reduced"
    echo "$name: reduced, identical to the native build's $(stat -c %s "$run/native.ppm") bytes"
else
    cmp "$run/windows.ppm" "$input" || fail "the image changed although the run ended with $expected"
    echo "$name: result $expected, image untouched"
fi
