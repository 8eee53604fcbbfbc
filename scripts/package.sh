#!/usr/bin/env bash
# Makes the Debian package of the tool: installs what building it needs (the
# build list, plus dpkg-dev and file for CPack's dependency scan) when
# missing, builds the tool alone in build/tool, packs it, copies the package
# into out/ and prints the command that installs it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/dependencies.sh
install_dependencies package

jobs=$(nproc 2>/dev/null || echo 2)
build=build/tool
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" -j "$jobs" --target zelvocolor ZelvoColorModule compressed-documents
(cd "$build" && cpack -G DEB > /dev/null)

mkdir -p out
package=$(ls -t "$build"/zelvocolor_*.deb | head -n 1)
cp "$package" out/
echo
echo "Made out/$(basename "$package"); install it with:"
echo "  apt install ./out/$(basename "$package")"
