#!/usr/bin/env bash
# Demux throughput, open time and audio decode speed of the WebAssembly engine in node against
# the native build on the same fixtures, printed as wasm/native ratios (goal: page-path demux
# ratio >= 0.6), with the module's size.
# Then the page path beside npm peers in headless Chromium (see e2e/web/bench/demux_peers_bench.mjs).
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

# The page path beside npm's web-demuxer, mediabunny and @ffmpeg/core in headless Chromium. The
# peers are installed in a scratch folder of the benchmark's own, never into the page.
peers_dir=build/bench/demux-peers
mkdir -p "$peers_dir/peers" "$peers_dir/ours"
[[ -f "$peers_dir/peers/package.json" ]] || echo '{"private":true}' > "$peers_dir/peers/package.json"
[[ -d "$peers_dir/peers/node_modules/mediabunny" && -d "$peers_dir/peers/node_modules/web-demuxer" && -d "$peers_dir/peers/node_modules/@ffmpeg/core" ]] ||
  (cd "$peers_dir/peers" && npm install --no-audit --no-fund --loglevel=error web-demuxer@4 mediabunny@1 @ffmpeg/core@0.12 >/dev/null)
# shellcheck source=common/bundle_page_modules.sh
source tools/bench/common/bundle_page_modules.sh
bundle_page_modules "$PWD/$peers_dir/ours" ours.mjs <<TS
export { Demuxer } from '$PWD/web/player/wasm/demuxer';
export { setWasmUrl } from '$PWD/web/player/wasm/loader';
export { FileSource } from '$PWD/web/player/source/file_source';
export { LRUCache } from '$PWD/web/player/source/lru_cache';
TS
cp "$peers_dir/ours/dist/ours.mjs" "$VEXI_WASM_DIR/vexi.js" "$VEXI_WASM_DIR/vexi.wasm" "$peers_dir/ours/"
ff=(ffmpeg -nostdin -v error -y)
src=(-f lavfi -i testsrc2=size=1280x720:rate=30:duration=30 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30)
[[ -f "$peers_dir/peers.mp4" ]] || "${ff[@]}" "${src[@]}" -c:v libx264 -preset ultrafast -g 60 -pix_fmt yuv420p -c:a aac "$peers_dir/peers.mp4"
[[ -f "$peers_dir/peers.mkv" ]] || "${ff[@]}" -i "$peers_dir/peers.mp4" -c copy "$peers_dir/peers.mkv"
[[ -f "$peers_dir/peers.webm" ]] || "${ff[@]}" "${src[@]}" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 2M -g 60 -c:a libopus "$peers_dir/peers.webm"
echo "not found" > "$peers_dir/404.html"
node e2e/web/bench/demux_peers_bench.mjs "$PWD/$peers_dir" peers.mp4 peers.mkv peers.webm
