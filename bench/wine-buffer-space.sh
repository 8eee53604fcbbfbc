#!/usr/bin/env bash
# The Windows module's Start under Wine on the 24-megapixel noisy photograph
# (bench/make-photo), run by zelvo-win-host.exe: without buffer procs, with
# buffer procs that give whatever is asked, and with buffer procs that hold
# at most 64 MiB (--buffer-space), whose refused buffers come from the
# plug-in's own memory. Prints the median wall time of RUNS runs of each (the
# harness's reading and writing of the picture included, the same in all
# three) and the last one's line about the host's buffers. A benchmark, not
# a test: nothing here passes or fails on time.
#   bench/wine-buffer-space.sh [-r RUNS] [-w x86|x64] NATIVE-BUILD WINDOWS-BUILD
# NATIVE-BUILD holds bench/make-photo and tests/windows/png_to_ppm; the Wine
# prefix is made in NATIVE-BUILD/bench/wine-prefix-WIDTH when missing.
set -euo pipefail
runs=5 width=x86
while getopts "r:w:" option; do
    case "$option" in
    r) runs=$OPTARG ;;
    w) width=$OPTARG ;;
    *) exit 1 ;;
    esac
done
shift $((OPTIND - 1))
native=$(cd "$1" && pwd) windows=$(cd "$2" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/../tests/windows/wine_width.sh"
wine_width "$width" "$windows"
windows_build=$windows  # this build, whatever the environment names
cd "$(dirname "$0")/.."
work=$native/bench/wine-buffer-space
mkdir -p "$work"
export WINEPREFIX=$native/bench/wine-prefix-$width
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 300 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 ||
        { cat "$work/wineboot.log" >&2; fail "wineboot could not make $WINEPREFIX"; }
fi
photo=$work/photo-24mp.ppm
if [ ! -f "$photo" ]; then
    "$native/bench/make-photo" samples/coffee.png "$work/photo-24mp.png" 6000 4000 >/dev/null
    "$native/tests/windows/png_to_ppm" "$work/photo-24mp.png" "$photo"
fi

# Milliseconds of one run with these harness options.
run_once() {
    local start end
    start=$(date +%s%N)
    "$wine" "$windows_build/zelvo-win-host.exe" "$@" "$windows_build/ZelvoColor.8bf" "$photo" \
        "$work/out.ppm" >"$work/run.log" 2>&1 || { tr -d '\r' <"$work/run.log" >&2; fail "the run failed"; }
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ times[NR] = $1 } END { print times[int((NR + 1) / 2)] }'; }

declare -A options=([no-buffer-procs]="--no-buffer-procs" [unlimited]="" [64MiB]="--buffer-space 67108864")
run_once --no-buffer-procs >/dev/null  # the first run warms the wine server and the file cache
for name in no-buffer-procs unlimited 64MiB; do
    times=()
    # shellcheck disable=SC2086  # the options are words
    for _ in $(seq "$runs"); do times+=("$(run_once ${options[$name]})"); done
    printf '%-16s median %6d ms of %d runs (%s)  %s\n' "$name" \
        "$(printf '%s\n' "${times[@]}" | median)" "$runs" "${times[*]}" \
        "$(tr -d '\r' <"$work/run.log" | grep 'buffer space' || true)"
done
