#!/usr/bin/env bash
# WebAssembly engine: builds FFmpeg, dav1d and zlib for wasm32 (or takes them from the cache),
# then compiles and links the engine twice into web/static/vendor/vexi-player/: vexi.{js,wasm}
# on one thread, and vexi-threads.{js,wasm,worker.js} for pages that can share memory (the loader
# picks one).
set -euo pipefail
cd "$(dirname "$0")/../.."
export NODE_PATH=/usr/share/nodejs  # Debian's acorn, needed by emscripten links at -O1 and above

out=web/static/vendor/vexi-player
mkdir -p "$out"
build() {  # VARIANT BUILD_DIR THREADS FILES...
  local variant="$1" dir="$2" threads="$3" deps
  shift 3
  deps="$(bash tools/wasm/build-deps.sh "$variant" | tail -1)"
  emcmake cmake -S web/player/engine -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXI_WASM_DEPS="$deps" \
    -DVEXI_WASM_THREADS="$threads" >/dev/null
  cmake --build "$dir" -j"${TAVELO_JOBS:-4}"
  for file in "$@"; do cp "$dir/$file" "$out/"; done
  echo "[wasm] $variant: ${*/#/$out/} ($(stat -c %s "$out/${*: -1}") bytes)"
}
build single build/wasm OFF vexi.js vexi.wasm
build threads build/wasm-threads ON vexi-threads.js vexi-threads.worker.js vexi-threads.wasm
