#!/usr/bin/env bash
# Build-matrix identity check: runs the corpus of zelvo-batch with the module
# of every member build and requires the same line for every case (result and
# digest of the output pixels and the block). On a mismatch it names the first
# differing case and its first differing pixel.
#   matrix.sh BATCH MODULE PNG-TO-PPM SAMPLES WORK MATRIX-TREES WINDOWS-BUILD
#             WINDOWS64-BUILD WINE-PREFIX WINE64-PREFIX WASM-BUILD
# The environment variables ZELVO_MATRIX_TREES, ZELVO_WINDOWS_BUILD,
# ZELVO_WINDOWS64_BUILD and ZELVO_WASM_BUILD, when set, take the place of the
# arguments.
set -euo pipefail
batch=$1 module=$2 png_to_ppm=$3 samples=$4 work=$5
trees=${ZELVO_MATRIX_TREES:-$6}
windows_build=${ZELVO_WINDOWS_BUILD:-$7} windows64_build=${ZELVO_WINDOWS64_BUILD:-$8}
wine_prefix=$9 wine64_prefix=${10}
wasm_build=${ZELVO_WASM_BUILD:-${11:-}}
fail() { echo "FAIL: $*" >&2; exit 1; }

# The members: NAME, then the command that runs the corpus with that build
# (the photographs follow it). Another build joins with one more line here.
members=()
runner_names=()
member() { runner_names+=("$1"); shift; members+=("$*"); }
[ -n "$trees" ] || fail "no matrix trees: set ZELVO_MATRIX_TREES (./scripts/test.sh builds them)"
[ -n "$windows_build" ] || fail "no Windows build: set ZELVO_WINDOWS_BUILD"
[ -n "$windows64_build" ] || fail "no 64-bit Windows build: set ZELVO_WINDOWS64_BUILD"
[ -n "$wasm_build" ] || fail "no WebAssembly build: set ZELVO_WASM_BUILD"
command -v node >/dev/null || fail "node is not installed"
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine64) || fail "64-bit wine is not installed"
command -v wine >/dev/null || fail "wine is not installed"
member gcc-release "$batch $module"
member gcc-O0 "$batch $trees/gcc-O0/ZelvoColor.so"
member gcc-O3 "$batch $trees/gcc-O3/ZelvoColor.so"
member clang-O2 "$batch $trees/clang-O2/ZelvoColor.so"
member windows-x86 "env WINEPREFIX=$wine_prefix WINEARCH=win32 wine $windows_build/zelvo-batch.exe $windows_build/ZelvoColor.8bf"
member windows-x64 "env WINEPREFIX=$wine64_prefix WINEARCH=win64 $wine64 $windows64_build/zelvo-batch.exe $windows64_build/ZelvoColor.8bf"
# The module linked into the driver (a browser has no dlopen), under Node: its
# threads from a pool of 7, and of 1 (the module asks for no more than the
# pool holds).
member wasm "node $(dirname "$0")/run-wasm.js $wasm_build/zelvo-batch.js --linked"
member wasm-one-thread "env ZELVO_WASM_THREADS=1 node $(dirname "$0")/run-wasm.js $wasm_build/zelvo-batch.js --linked"

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$work"
photos=()
for png in "$samples"/*.png; do
    ppm=$work/$(basename "$png" .png).ppm
    "$png_to_ppm" "$png" "$ppm" || fail "cannot convert $png"
    photos+=("$ppm")
done

# Runs member I; its lines go to WORK/NAME.txt.
run_member() {
    local i=$1 name=${runner_names[$1]}
    local -a command
    read -r -a command <<<"${members[$i]}"
    for part in "${command[@]}"; do
        case "$part" in *=*) ;; */*) [ -e "$part" ] || fail "$name: $part is missing" ;; esac
    done
    local start=$SECONDS
    timeout 600 "${command[@]}" "${photos[@]}" >"$work/$name.txt" 2>"$work/$name.log" ||
        { cat "$work/$name.log" >&2; fail "$name: the corpus run failed"; }
    tr -d '\r' <"$work/$name.txt" >"$work/$name.lines"
    echo "$name: $(wc -l <"$work/$name.lines") cases in $((SECONDS - start)) s"
}

# Two members at a time: the machine may have only two cores.
pids=()
for i in "${!members[@]}"; do
    run_member "$i" &
    pids+=($!)
    if [ "${#pids[@]}" -ge 2 ]; then wait "${pids[0]}" || exit 1; pids=("${pids[@]:1}"); fi
done
for pid in "${pids[@]}"; do wait "$pid" || exit 1; done

reference=${runner_names[0]}
cases=$(wc -l <"$work/$reference.lines")
[ "$cases" -ge 300 ] || fail "$reference ran only $cases cases"
status=0
for name in "${runner_names[@]:1}"; do
    if cmp -s "$work/$reference.lines" "$work/$name.lines"; then
        echo "$name: all $cases cases identical to $reference"
        continue
    fi
    status=1
    diff "$work/$reference.lines" "$work/$name.lines" >"$work/$name.diff" || true
    count=$(grep -c '^<' "$work/$name.diff" || true)
    first=$(grep -m1 '^<' "$work/$name.diff" | cut -d' ' -f2)
    echo "FAIL: $name differs from $reference in $count cases; the first: $first" >&2
    grep -m1 "^$first " "$work/$reference.lines" | sed "s/^/  $reference: /" >&2
    grep -m1 "^$first " "$work/$name.lines" | sed "s/^/  $name: /" >&2
    # Where the first case differs: both outputs of it, compared byte by byte.
    for side in "$reference" "$name"; do
        i=0
        for j in "${!runner_names[@]}"; do [ "${runner_names[$j]}" = "$side" ] && i=$j; done
        read -r -a command <<<"${members[$i]}"
        "${command[@]}" "${photos[@]}" --case "$first" "$work/$first.$side.ppm" >/dev/null 2>&1 || true
    done
    a=$work/$first.$reference.ppm b=$work/$first.$name.ppm
    if [ -f "$a" ] && [ -f "$b" ]; then
        header=$(head -n 3 "$a" | wc -c)
        width=$(head -n 2 "$a" | tail -n 1 | cut -d' ' -f1)
        { cmp -l "$a" "$b" 2>/dev/null || true; } | head -n 1 | while read -r offset x y; do
            index=$((offset - 1 - header)) pixel=$(((offset - 1 - header) / 3))
            echo "  first differing byte: row $((pixel / width)), column $((pixel % width)), channel $((index % 3)): $((8#$x)) -> $((8#$y))" >&2
        done
        echo "  $({ cmp -l "$a" "$b" 2>/dev/null || true; } | wc -l) bytes differ" >&2
    fi
done
[ "$status" -eq 0 ] || fail "the builds do not give the same bytes"
echo "build matrix: ${#members[@]} builds, $cases cases each, identical"
