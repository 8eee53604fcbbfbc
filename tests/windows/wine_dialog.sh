#!/usr/bin/env bash
# Runs zelvo-win-host.exe under Wine on a private X server (Xvfb) with a user
# in front of the plug-in's dialogs (tests/windows/DialogUser.cpp, steps from
# SCRIPT), then checks the run's result, the parameter block and the image:
# a successful run must equal, byte for byte, the native build's run with the
# block the dialog left; any other run must leave the image as it was.
# Pictures of the dialogs are saved as PNG files in WORK-DIR. Fails loudly
# when Wine, Wine's fonts, Xvfb or ImageMagick is missing.
# The prefix's program for web pages is zelvo-page-opener.exe, which only
# notes the page it was given: a run must have opened no page, or with
# --page exactly the help page beside the module. And when the harness has
# ended, nothing that it started may still be running.
#   wine_dialog.sh WIDTH NATIVE-REDUCE MODULE-SO DEFAULT-WINDOWS-BUILD PREFIX WORK-DIR
#                  NAME SCRIPT EXPECTED-RESULT INPUT.ppm [--about] [--page]
#                  [--beside=nothing|hlp] [--profiles] [OFFSET=VALUE ...]
# --beside: the module runs from a folder of its own, with nothing beside it
# (no help page), or with a help file zelvocolor.hlp beside its help page;
# otherwise from the build folder, where the help page lies beside it.
# --profiles: the harness runs its host profiles (--profiles) instead of one
# run, and each output must equal the native build's; SCRIPT and
# EXPECTED-RESULT are unused.
# OFFSET=VALUE: the 16-bit field at that offset of the block afterwards.
# In SCRIPT, @MODULE_FOLDER@ stands for the module's folder as Windows sees it.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/wine_width.sh"
width=$1 native_reduce=$2 native_module=$3
wine_width "$width" "$4"
prefix=$5 work=$6 name=$7 script=$8 expected=$9 input=${10}
shift 10
about=() fields=() page=no beside= profiles=no
for argument in "$@"; do
    case "$argument" in
    --about) about=(--about) ;;
    --page) page=yes ;;
    --beside=*) beside=${argument#--beside=} ;;
    --profiles) profiles=yes ;;
    *) fields+=("$argument") ;;
    esac
done
command -v Xvfb >/dev/null || fail "Xvfb is not installed; scripts/dependencies.sh installs xvfb"
command -v convert >/dev/null ||
    fail "ImageMagick is not installed; scripts/dependencies.sh installs imagemagick"
[ -f "$prefix/system.reg" ] || fail "no wine prefix in $prefix (the prefix test makes it)"
# Wine's own fonts (MS Sans Serif, Tahoma, Marlett for the caption buttons),
# as a Wine installed with its recommended packages draws with; this Wine
# build does not find them in its data folder, so they go where Windows
# keeps fonts.
wine_fonts=/usr/share/wine/fonts
[ -f "$wine_fonts/sserife.fon" ] ||
    fail "Wine's fonts are not installed; scripts/dependencies.sh installs fonts-wine"
mkdir -p "$prefix/drive_c/windows/Fonts"
cp -u "$wine_fonts"/* "$prefix/drive_c/windows/Fonts/"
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

# A folder of its own for the module, with or without a help file.
module_build=$windows_build
if [ -n "$beside" ]; then
    module_build=$run/module
    mkdir -p "$module_build"
    cp "$windows_build/zelvo-win-host.exe" "$windows_build/ZelvoColor.8bf" "$module_build/"
    case "$beside" in
    nothing) ;;
    hlp)
        cp "$windows_build/zelvocolor.html" "$module_build/"
        printf 'not a real help file\n' >"$module_build/zelvocolor.hlp"
        ;;
    *) fail "--beside must be nothing or hlp, not '$beside'" ;;
    esac
fi
module_folder=$("$wine" winepath -w "$module_build" 2>/dev/null | tr -d '\r')
[ -n "$module_folder" ] || fail "winepath does not run"
[ "$profiles" = yes ] ||
    sed "s|@MODULE_FOLDER@|${module_folder//\\/\\\\}|g" "$script" >"$run/steps.txt"

# Web pages open with the page opener, which notes them in pages.txt. And
# Wine places the windows itself: on a screen without a window manager, a
# managed window waits two seconds for one whenever it is hidden.
[ -f "$windows_build/zelvo-page-opener.exe" ] ||
    fail "$windows_build/zelvo-page-opener.exe is missing"
opener=$("$wine" winepath -w "$windows_build/zelvo-page-opener.exe" 2>/dev/null | tr -d '\r')
escaped=${opener//\\/\\\\}
printf '%s\n' "REGEDIT4" "" \
    '[HKEY_LOCAL_MACHINE\Software\Classes\.html]' '@="ZelvoTestPage"' "" \
    '[HKEY_LOCAL_MACHINE\Software\Classes\ZelvoTestPage\shell\open\command]' \
    "@=\"\\\"$escaped\\\" \\\"%1\\\"\"" "" \
    '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' '"Managed"="N"' >"$run/settings.reg"
"$wine" regedit /S "$("$wine" winepath -w "$run/settings.reg" | tr -d '\r')" ||
    fail "cannot register the page opener"
ZELVO_PAGE_RECORD=$("$wine" winepath -w "$run/pages.txt" | tr -d '\r')
export ZELVO_PAGE_RECORD

if [ "$profiles" = yes ]; then
    status=0
    timeout 300 "$wine" "$module_build/zelvo-win-host.exe" --profiles \
        "$("$wine" winepath -w "$run" | tr -d '\r')" \
        "$module_build/ZelvoColor.8bf" "$input" >"$run/wine.log" 2>&1 || status=$?
    tr -d '\r' <"$run/wine.log"
    timeout 60 wineserver -w || fail "a program that the run started is still running"
    [ "$status" -eq 0 ] || fail "the profiles' runs failed (exit status $status)"
    [ ! -f "$run/pages.txt" ] || fail "a page was opened: $(tr -d '\r' <"$run/pages.txt")"
    cases=0
    for windows_out in "$run"/*.ppm; do
        [ -e "$windows_out" ] || fail "the profiles wrote no image"
        case_name=$(basename "$windows_out" .ppm)
        "$native_reduce" --keep-reminders "$native_module" "$input" "$run/$case_name.native" \
            "$run/$case_name.parameters" >"$run/$case_name.native.log" 2>&1 ||
            { cat "$run/$case_name.native.log"; fail "$case_name: the native run failed"; }
        cmp "$run/$case_name.native" "$windows_out" ||
            fail "$case_name: the Windows output differs from the native output"
        ! cmp -s "$windows_out" "$input" || fail "$case_name: the image was not reduced"
        cases=$((cases + 1))
    done
    grep -q "profiles: $cases runs" <(tr -d '\r' <"$run/wine.log") ||
        fail "$cases images, not as many as the harness says it ran"
    echo "$name: $cases runs, each identical to the native build's"
    exit 0
fi

status=0
timeout 150 "$wine" "$module_build/zelvo-win-host.exe" "${about[@]}" \
    --dialog "$("$wine" winepath -w "$run/steps.txt" | tr -d '\r')" \
    --pictures "$("$wine" winepath -w "$run" | tr -d '\r')" \
    --parameters-out "$run/after.parameters" \
    "$module_build/ZelvoColor.8bf" "$input" "$run/windows.ppm" >"$run/wine.log" 2>&1 || status=$?
tr -d '\r' <"$run/wine.log"
# The wine server ends a few seconds after the last program of the prefix:
# a help viewer or browser left behind would keep it.
timeout 60 wineserver -w || fail "a program that the run started is still running"
[ "$status" -ne 3 ] || fail "the user's steps failed (see above)"
grep -qx "result $expected" <(tr -d '\r' <"$run/wine.log") ||
    fail "exit status $status; expected the result $expected"
if [ "$page" = yes ]; then
    [ -f "$run/pages.txt" ] || fail "no page was opened"
    opened=$(tr -d '\r' <"$run/pages.txt")
    [ "$opened" = "$module_folder\\zelvocolor.html" ] ||
        fail "opened \"$opened\", not the help page $module_folder\\zelvocolor.html"
    echo "$name: the help page was opened: $opened"
else
    [ ! -f "$run/pages.txt" ] || fail "a page was opened: $(tr -d '\r' <"$run/pages.txt")"
fi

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
