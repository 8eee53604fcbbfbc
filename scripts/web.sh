#!/usr/bin/env bash
# Builds the page (the WebAssembly tree build/wasm, with Debian's emscripten)
# and serves it on 127.0.0.1, printing its address; Ctrl-C stops it.
#   scripts/web.sh [--port PORT]     (default: any free port)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/dependencies.sh
install_dependencies web

jobs=$(nproc 2>/dev/null || echo 2)
# Debian's emcc finds its JavaScript tools through NODE_PATH.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S . -B build/wasm -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/wasm -j "$jobs" --target zelvo-web zelvo-settings site >/dev/null
echo "web.sh: the page is in build/wasm/site; open the address below in a browser" >&2
exec python3 web/serve.py build/wasm/site "$@"
