#!/usr/bin/env bash
# Demux throughput, open time and audio decode speed of the WebAssembly engine in node against
# the native build on the same fixtures, printed as wasm/native ratios (goal: page-path demux
# ratio >= 0.6), with the module's size.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/fixtures/make-media-fixtures.sh build/fixtures >/dev/null
native=build/native/tests/engine/vexi_engine_dump
export VEXI_WASM_DIR="${VEXI_WASM_DIR:-web/static/vendor/vexi-player}"  # another module to compare with
[[ -x "$native" ]] || bash tools/build/30-native.sh >/dev/null
[[ -f "$VEXI_WASM_DIR/vexi.wasm" ]] || bash tools/build/10-wasm.sh >/dev/null
field() { tr ' ' '\n' | sed -n "s/^$1=//p"; }
echo "vexi.wasm: $(stat -c %s "$VEXI_WASM_DIR/vexi.wasm") bytes"
echo "wasm in node / native, same fixture served from memory; page path = suspending calls with asynchronous reads"
for name in h264_aac.mkv h264.ts pipe.mkv; do
  n="$("$native" --bench "build/fixtures/$name")"
  w="$(node web/player/engine/bench/demux_bench.mjs "build/fixtures/$name")"
  awk -v name="$name" -v np="$(field packets_per_s <<<"$n")" -v wp="$(field packets_per_s <<<"$w")" \
      -v we="$(field engine_packets_per_s <<<"$w")" \
      -v no="$(field open_ms <<<"$n")" -v wo="$(field open_ms <<<"$w")" \
      -v na="$(field audio_samples_per_s <<<"$n")" -v wa="$(field audio_samples_per_s <<<"$w")" 'BEGIN {
    printf "%-13s demux page path %.2f, engine %.2f (wasm %d / %d, native %d packets/s); open %.2f (wasm %.2f ms, native %.2f ms); audio decode %.2f (wasm %d, native %d samples/s)\n",
      name, wp / np, we / np, wp, we, np, wo / no, wo, no, (na > 0 ? wa / na : 0), wa, na }'
done
