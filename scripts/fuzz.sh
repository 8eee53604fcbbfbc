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
#   scripts/fuzz.sh [SECONDS] [TARGET...]     targets: run images jpeg options
#   scripts/fuzz.sh 3600 images               an hour on the image readers
set -euo pipefail
cd "$(dirname "$0")/.."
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
    log="build/fuzz/$target.log"
    # close_fd_mask=3: the tool's own messages stay out of the log; sanitizer
    # reports still reach it.
    status=0
    "build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/" \
        "$work" "$PWD/fuzz/corpus/$target" "$PWD/fuzz/regressions/$target" > "$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$target: ${runs:-?} executions in ${seconds} s, exit status $status"
    if [ "$status" -ne 0 ]; then
        failed=1
        grep -E 'ERROR|SUMMARY|Test unit written' "$log" || tail -n 30 "$log"
    fi
done
exit "$failed"
