#!/usr/bin/env bash
# The zip of the Windows plug-ins: one folder holding a read-me for host
# users, the licence, and each width's ZelvoColor.8bf and help page
# zelvocolor.html beside it, byte for byte as built.
set -euo pipefail
build=$1 work=$2 version=$3 windows32=$4 windows64=$5
rm -rf "$work"
mkdir -p "$work"
if ! cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"; exit 1
fi
top="ZelvoColor-$version-windows"
zip="$work/out/$top.zip"
[ -f "$zip" ] || { echo "no $zip:"; ls "$work/out"; exit 1; }
unzip -Z1 "$zip" | grep -v '/$' | sort >"$work/entries"
expected=("$top/LICENSE.txt" "$top/README.txt")
[ -z "$windows32" ] || expected+=("$top/32-bit/ZelvoColor.8bf" "$top/32-bit/zelvocolor.html")
[ -z "$windows64" ] || expected+=("$top/64-bit/ZelvoColor.8bf" "$top/64-bit/zelvocolor.html")
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
diff -u "$work/expected" "$work/entries"

check_module() {
    local width=$1 directory=$2
    [ -n "$directory" ] || return 0
    unzip -p "$zip" "$top/$width-bit/ZelvoColor.8bf" >"$work/$width.8bf"
    cmp "$work/$width.8bf" "$directory/ZelvoColor.8bf"
    unzip -p "$zip" "$top/$width-bit/zelvocolor.html" | cmp - "$directory/zelvocolor.html"
    unzip -p "$zip" "$top/README.txt" | grep -qF "$width-bit\\ZelvoColor.8bf" ||
        { echo "README.txt does not say where the $width-bit file goes"; exit 1; }
}
check_module 32 "$windows32"
check_module 64 "$windows64"
unzip -p "$zip" "$top/README.txt" | grep -q "plug-ins folder" || { echo "README.txt: no folder"; exit 1; }
unzip -p "$zip" "$top/README.txt" | grep -q "zelvocolor.html" || { echo "README.txt: no help page"; exit 1; }
unzip -p "$zip" "$top/LICENSE.txt" | grep -q "Permission is hereby granted" ||
    { echo "LICENSE.txt: no licence"; exit 1; }
unzip -l "$zip"
