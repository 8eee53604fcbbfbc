#!/usr/bin/env bash
# Builds the extra native trees of the build matrix (tests/matrix): only the
# plug-in module, with GCC at -O0 and -O3 and with Clang at -O2, in
# DIRECTORY/gcc-O0, DIRECTORY/gcc-O3 and DIRECTORY/clang-O2. The main native
# tree (RelWithDebInfo, -O2) and the Windows trees are the other members.
#   scripts/matrix-trees.sh DIRECTORY [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
directory=$1 jobs=${2:-2}

tree() {
    local name=$1
    shift
    cmake -S . -B "$directory/$name" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=None "$@" >/dev/null
    cmake --build "$directory/$name" -j "$jobs" --target ZelvoColorModule >/dev/null
    echo "matrix tree $name: $directory/$name/ZelvoColor.so"
}
tree gcc-O0 -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS=-O0
tree gcc-O3 -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS=-O3
tree clang-O2 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-O2
