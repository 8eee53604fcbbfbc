#!/usr/bin/env bash
# Installs what the tests need (when missing), builds the native and the
# Windows targets, and runs the whole test suite with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/dependencies.sh
install_dependencies test

jobs=$(nproc 2>/dev/null || echo 2)
# The native tests check the Windows builds found here (tests/windows).
export ZELVO_WINDOWS_BUILD="$PWD/build/windows" ZELVO_WINDOWS64_BUILD="$PWD/build/windows64"
# The build-matrix check (tests/matrix) also runs the modules of these trees.
export ZELVO_MATRIX_TREES="$PWD/build/matrix"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/native -j "$jobs"
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build/windows -j "$jobs"
cmake -S . -B build/windows64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build/windows64 -j "$jobs"
./scripts/matrix-trees.sh build/matrix "$jobs"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"

ctest --test-dir build/native --output-on-failure -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -LE slow

# Each fuzz target for a bounded time over its seeds and regression cases.
./scripts/fuzz.sh 40
