#!/usr/bin/env bash
# The WebAssembly engine in node, compared with the native build on the same fixtures.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/fixtures/make-media-fixtures.sh build/fixtures >/dev/null
export VEXI_FIXTURE_DIR=build/fixtures
export VEXI_NATIVE_DUMP=build/native/tests/engine/vexi_engine_dump
export VEXI_WASM_DIR=web/static/vendor/vexi-player
node --test web/player/engine/tests/*.test.mjs
