#!/usr/bin/env bash
# The folders form a ladder: a file includes only headers of its own folder
# or of folders below it. Prints every include that climbs, and fails on one.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
ladder=(platform resources parameters color palette passes ui plugin host lib cli web/wasm)
bad=0
for ((level = 0; level < ${#ladder[@]}; ++level)); do
    folder=${ladder[level]}
    for ((above = level + 1; above < ${#ladder[@]}; ++above)); do
        higher=${ladder[above]}
        if grep -Hn "^#include \"$higher/" "$folder"/*.h "$folder"/*.cpp 2>/dev/null; then
            echo "  ^ $folder/ includes $higher/, which lies above it" >&2
            bad=1
        fi
    done
done
exit $bad
