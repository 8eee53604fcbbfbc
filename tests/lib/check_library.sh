#!/usr/bin/env bash
# libzelvocolor is a host of the module, not a copy of it: it exports the
# zelvo_* calls alone, and holds none of the module's stages (the same names
# are checked in the module itself, so that the check cannot pass by
# looking for names that exist nowhere).
set -euo pipefail
library=$1 module=$2
stages='ENTRYPOINT|runStages|conditionPixel|runPaletteStage|createHistogram|colorModelFor'
if nm -D --defined-only "$library" | awk '{print $NF}' | grep -v '^zelvo_' | grep .; then
    echo "^ exported by $library beside the zelvo_* calls"; exit 1
fi
found=$(nm -C "$module" | grep -cE " [tTdD] .*\\b($stages)\\b" || true)
[ "$found" -ge 5 ] || { echo "the module's stages not found in $module ($found)"; exit 1; }
if nm -C "$library" | grep -E " [tTdD] .*\\b($stages)\\b"; then
    echo "^ the module's code in $library"; exit 1
fi
echo "$library: zelvo_* only, none of the module's stages"
