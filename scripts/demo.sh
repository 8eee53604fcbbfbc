#!/usr/bin/env bash
# The main job: installs what building the tool needs (when missing; not the
# test toolchain), builds the tool alone in build/tool and reduces the bundled
# sample photographs with zelvocolor — to 256 and to 16 colours, as palette
# PNGs (the tool's default for PNG), the 16 colours also as a GIMP palette —
# into out/, then says where they are.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/dependencies.sh
install_dependencies

jobs=$(nproc 2>/dev/null || echo 2)
build=build/tool
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
cmake --build "$build" -j "$jobs" --target zelvocolor

tool="$build/zelvocolor"
mkdir -p out
results=()
for sample in coffee chelsea; do
    "$tool" --colors 256 "samples/$sample.png" "out/$sample-256.png"
    results+=("out/$sample-256.png")
    "$tool" --colors 16 --palette "out/$sample-16.gpl" "samples/$sample.png" "out/$sample-16.png"
    results+=("out/$sample-16.png" "out/$sample-16.gpl")
done

echo
echo "Reduced the sample photographs with $tool:"
for result in "${results[@]}"; do
    echo "  $PWD/$result"
done
