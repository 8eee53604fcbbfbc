#!/usr/bin/env bash
# Builds the libFuzzer targets with Debian's clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, the whole tree instrumented) in build/fuzz and
# runs each for SECONDS (default 60): first over the committed seeds
# (fuzz/corpus/TARGET) and regression cases (fuzz/regressions/TARGET), then on
# new inputs, kept in build/fuzz/corpus/TARGET from run to run. A crash, leak,
# timeout or sanitizer report is written to build/fuzz/findings/TARGET/ and
# makes the script fail; commit such a file to fuzz/regressions/TARGET once
# its cause is mended.
#
#   scripts/fuzz.sh [-p PROCESSES] [SECONDS] [TARGET...]   targets: run images jpeg options
#   scripts/fuzz.sh 3600 images               an hour on the image readers
#   scripts/fuzz.sh -p 4 2400 run             40 minutes of four processes on one corpus
#
# -p runs PROCESSES fuzzers of each target at once on its corpus directory
# (each takes up the others' finds as they come); the executions are summed.
set -euo pipefail
cd "$(dirname "$0")/.."
processes=1
if [ "${1:-}" = "-p" ]; then
    processes=${2:?-p needs a count}
    shift 2
fi
seconds=${1:-60}
[ "$#" -eq 0 ] || shift
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(run images jpeg options)
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELVO_FUZZ=ON -DBUILD_TESTING=OFF > /dev/null
cmake --build build/fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}"

failed=0
# Absolute paths: the options target runs in a scratch directory of its own.
for target in "${targets[@]}"; do
    work="$PWD/build/fuzz/corpus/$target"
    findings="$PWD/build/fuzz/findings/$target"
    mkdir -p "$work" "$findings"
    # close_fd_mask=3: the tool's own messages stay out of the log; sanitizer
    # reports still reach it. entropic_scale_per_exec_time: quick inputs are
    # mutated more often; in fuzz_run the few inputs that keep the colour
    # index cost ten times the others and would otherwise take over the time.
    rm -f build/fuzz/"$target".[0-9]*.log
    pids=()
    for ((p = 1; p <= processes; ++p)); do
        log="build/fuzz/$target.log"
        [ "$processes" -eq 1 ] || log="build/fuzz/$target.$p.log"
        "build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
            -close_fd_mask=3 -print_final_stats=1 -entropic_scale_per_exec_time=1 \
            -artifact_prefix="$findings/" \
            "$work" "$PWD/fuzz/corpus/$target" "$PWD/fuzz/regressions/$target" > "$log" 2>&1 &
        pids+=("$!")
    done
    status=0
    for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
    logs=(build/fuzz/"$target".log)
    [ "$processes" -eq 1 ] || logs=(build/fuzz/"$target".[0-9]*.log)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "${logs[@]}" | awk '{ s += $1 } END { print s }')
    echo "fuzz_$target: ${runs:-?} executions in ${seconds} s on $processes process(es), exit status $status"
    if [ "$status" -ne 0 ]; then
        failed=1
        for log in "${logs[@]}"; do
            grep -E 'ERROR|SUMMARY|Test unit written' "$log" || tail -n 30 "$log"
        done
    fi
done
exit "$failed"
