#!/usr/bin/env bash
# WebAssembly engine: builds FFmpeg, dav1d and zlib for wasm32 (or takes them from the cache),
# then compiles and links the engine to web/static/vendor/vexi-player/vexi.{js,wasm}.
set -euo pipefail
cd "$(dirname "$0")/../.."
export NODE_PATH=/usr/share/nodejs  # Debian's acorn, needed by emscripten links at -O1 and above

deps="$(bash tools/wasm/build-deps.sh | tail -1)"
emcmake cmake -S web/player/engine -B build/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXI_WASM_DEPS="$deps" >/dev/null
cmake --build build/wasm -j"${TAVELO_JOBS:-4}"
out=web/static/vendor/vexi-player
mkdir -p "$out"
cp build/wasm/vexi.js build/wasm/vexi.wasm "$out/"
echo "[wasm] $out/vexi.js, $out/vexi.wasm ($(stat -c %s "$out/vexi.wasm") bytes)"
