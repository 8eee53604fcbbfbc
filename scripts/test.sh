#!/usr/bin/env bash
# Installs what the tests need (when missing), builds the native and the
# Windows targets, and runs the whole test suite with CTest. Its last line is
# the verdict.
set -euo pipefail
trap 'status=$?; [ "$status" -eq 0 ] || echo "test.sh: FAILED (status $status)" >&2' EXIT
cd "$(dirname "$0")/.."
. scripts/dependencies.sh
install_dependencies test

jobs=$(nproc 2>/dev/null || echo 2)
# The native tests check the Windows builds found here (tests/windows).
export ZELVO_WINDOWS_BUILD="$PWD/build/windows" ZELVO_WINDOWS64_BUILD="$PWD/build/windows64"
# The build-matrix check (tests/matrix) also runs the modules of these trees.
export ZELVO_MATRIX_TREES="$PWD/build/matrix"
# The WebAssembly tree: a member of the matrix, and the page its tests serve
# (tests/web).
export ZELVO_WASM_BUILD="$PWD/build/wasm"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/native -j "$jobs"
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build/windows -j "$jobs"
cmake -S . -B build/windows64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build/windows64 -j "$jobs"
./scripts/matrix-trees.sh build/matrix "$jobs"
emcmake cmake -S . -B build/wasm -DCMAKE_BUILD_TYPE=Release
cmake --build build/wasm -j "$jobs"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
# The thread-sanitizer tree builds only the threaded tests and what they run:
# the module with the concurrent runs (tests/concurrency), the tool with the
# tests of its second thread and of the PNG decoder's, and the library with
# its runs on several threads (tests/lib).
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_TSAN=ON
cmake --build build/tsan -j "$jobs" --target zelvo_concurrency_tests zelvocolor_cli_tests zelvocolor \
    zelvo_library_tests

ctest --test-dir build/native --output-on-failure -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -LE slow
# GCC's ThreadSanitizer cannot place its shadow memory under the widest
# address randomisation of some kernels: without randomisation where the
# system lets us switch it off.
no_randomisation=()
if setarch "$(uname -m)" -R true 2>/dev/null; then no_randomisation=(setarch "$(uname -m)" -R); fi
"${no_randomisation[@]}" ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 600 \
    --no-tests=error \
    -R '^(threads\.|cli\.(RowEncoderTest|PngBandsTest|StreamedToolRunTest|BatchTest|PngDecodeTest|PpmStreamTest|RasterReadTest)\.|library\.(RunsTest|ModuleResultsTest|NumberingTest|HooksTest|HooksScriptedTest)\.)'

# Each fuzz target for a bounded time over its seeds and regression cases.
./scripts/fuzz.sh 40
echo "test.sh: all tests passed"
