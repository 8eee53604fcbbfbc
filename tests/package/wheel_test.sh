#!/usr/bin/env bash
# The Python package as a wheel: `pip wheel --no-build-isolation` of a copy
# of python/ against this tree (so the tree itself is left as it is), the
# wheel's name and files, then installed with pip into an empty folder, where
# the package imports from there alone and writes a sample's reduction byte
# for byte as the built tool does.
set -euo pipefail
source=$1 work=$2 built_tool=$3 python=$4 version=$5
rm -rf "$work"
mkdir -p "$work"
cp -r "$source/python" "$work/python"
rm -rf "$work/python/build" "$work/python/"*.egg-info
if ! ZELVOCOLOR_SOURCE_DIR="$source" "$python" -m pip wheel --no-build-isolation --no-deps \
        --no-index -w "$work/wheels" "$work/python" >"$work/wheel.log" 2>&1; then
    cat "$work/wheel.log"; exit 1
fi
wheels=("$work"/wheels/*.whl)
[ "${#wheels[@]}" -eq 1 ] || { echo "expected one wheel: ${wheels[*]}"; exit 1; }
wheel=${wheels[0]}
tag=$("$python" -c 'import sys; print(f"cp{sys.version_info[0]}{sys.version_info[1]}")')
case "$(basename "$wheel")" in
    "zelvocolor-$version-$tag-$tag-linux_"*.whl) ;;
    *) echo "wheel name: $wheel"; exit 1 ;;
esac
unzip -Z1 "$wheel" | sort >"$work/files"
for file in zelvocolor/__init__.py zelvocolor/dask.py zelvocolor/libzelvocolor.so.1 \
            zelvocolor/ZelvoColor.so; do
    grep -qx "$file" "$work/files" || { echo "the wheel lacks $file"; cat "$work/files"; exit 1; }
done
grep -q '^zelvocolor/_zelvocolor\..*\.so$' "$work/files" || { echo "no extension"; exit 1; }

"$python" -m pip install --no-deps --no-index --target "$work/site" "$wheel" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
"$built_tool" -q -n 16 --indexed "$source/samples/coffee.png" "$work/tool.png"
cd "$work"  # not the build folder of python/, which holds the tree's package
env -i PATH=/usr/bin:/bin PYTHONPATH="$work/site" "$python" - "$work" "$source" <<'PYTHON'
import os, sys
import zelvocolor
work, source = sys.argv[1], sys.argv[2]
assert zelvocolor.__file__.startswith(os.path.join(work, "site")), zelvocolor.__file__
outcome = zelvocolor.reduce_file(os.path.join(source, "samples", "coffee.png"),
                                 os.path.join(work, "wheel.png"), colors=16, indexed=True)
assert outcome["status"] == "ok", outcome
PYTHON
cmp "$work/wheel.png" "$work/tool.png"
echo "built, installed and ran $(basename "$wheel")"
