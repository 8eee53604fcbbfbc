#!/usr/bin/env bash
# The README's package steps, run as written in a fresh copy of the tree: the
# script makes the package where the README says, prints the install command
# the README gives, and that command would install it (apt's simulation: the
# unpacked package itself is run by deb_test.sh).
# usage: readme_steps_test.sh SOURCE_DIR WORK_DIR VERSION
set -euo pipefail
source=$1 work=$2 version=$3
arch=$(dpkg --print-architecture)
deb="out/zelvocolor_${version}_${arch}.deb"
install_line="apt install ./$deb"

readme="$source/README.md"
grep -qxF './scripts/package.sh' "$readme" || { echo "README lacks the line ./scripts/package.sh"; exit 1; }
grep -qxF "apt install ./out/zelvocolor_${version}_amd64.deb" "$readme" ||
    { echo "README lacks the line apt install ./out/zelvocolor_${version}_amd64.deb"; exit 1; }

rm -rf "$work"
mkdir -p "$work/tree"
# The tree as a clone would have it: the tracked files, as they are now.
(cd "$source" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) |
    tar -C "$work/tree" -xf -
cd "$work/tree"
output=$(./scripts/package.sh)
echo "$output" | tail -n 3
[ -f "$deb" ] || { echo "no $deb after ./scripts/package.sh"; exit 1; }
echo "$output" | grep -qxF "  $install_line" || { echo "the script does not print: $install_line"; exit 1; }
apt-get install --simulate --no-install-recommends "./$deb" > "$work/simulate.log" 2>&1 ||
    { cat "$work/simulate.log"; exit 1; }
grep -q "^Inst zelvocolor " "$work/simulate.log" || { cat "$work/simulate.log"; exit 1; }
echo "README's package steps work as written"
