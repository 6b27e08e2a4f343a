#!/usr/bin/env bash
# Software video decoding of the engine, side by side in one run: frames per second for 720p
# H.264 and AV1, the WebAssembly build in node against the native build of the same engine and
# Debian's ffmpeg (-threads 1), printed as ratios (goals: H.264 >= 0.6x native, AV1 >= 0.4x).
# Then, in headless Chromium on a cross-origin isolated page, the single-thread and the threaded
# module beside npm's @ffmpeg/core on one thread (goal: threaded >= 1.5x), for 1080p H.264 and 720p
# VP9 and AV1; VP9 also with one tile column and without frame-parallel coding (each frame's
# probabilities depend on the last one's), the hardest case for frame threads. With
# BASE_VENDOR=<folder of an older vexi-threads.{js,worker.js,wasm}> that build runs beside ours
# in the same rounds (before/after). Then the time-stretcher's real-time factor at rates 0.5, 1.5 and 2.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build/bench-media
mkdir -p "$out"
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
src=(-f lavfi -i "testsrc2=duration=5:size=1280x720:rate=30")
[[ -s "$out/h264_720p.mkv" ]] || "${ff[@]}" "${src[@]}" -c:v libx264 -preset medium -crf 23 -g 60 -pix_fmt yuv420p "$out/h264_720p.mkv"
[[ -s "$out/av1_720p.mkv" ]] || "${ff[@]}" "${src[@]}" -c:v libaom-av1 -cpu-used 8 -crf 35 -b:v 0 -g 60 -pix_fmt yuv420p "$out/av1_720p.mkv"
native=build/native/tests/engine/vexi_decode_bench
export VEXI_WASM_DIR=web/static/vendor/vexi-player
[[ -x "$native" ]] || { bash tools/build/30-native.sh >/dev/null; }
[[ -f "$VEXI_WASM_DIR/vexi.wasm" ]] || bash tools/build/10-wasm.sh >/dev/null
field() { tr ' ' '\n' | sed -n "s/^$1=//p"; }
# Debian's ffmpeg on one thread: decoded frames over the wall time of the decode.
ffmpeg_fps() {  # FILE DECODER
  local frames rtime
  local log
  log="$(ffmpeg -nostdin -hide_banner -benchmark -threads 1 -c:v "$2" -i "$1" -f null - 2>&1)"
  frames="$(grep -o 'frame= *[0-9]*' <<<"$log" | tail -1 | tr -dc 0-9)"
  rtime="$(grep -o 'rtime=[0-9.]*' <<<"$log" | tail -1 | cut -d= -f2)"
  awk -v f="$frames" -v t="$rtime" 'BEGIN { printf "%.1f", f / t }'
}
echo "software video decoding, frames per second (one thread; rgba = with the RGBA conversion of the page's path)"
for pair in "h264_720p.mkv h264 0.6" "av1_720p.mkv libdav1d 0.4"; do
  read -r name decoder goal <<<"$pair"
  n="$("$native" "$out/$name")"
  w="$(node web/player/engine/bench/decode_bench.mjs "$out/$name")"
  f="$(ffmpeg_fps "$out/$name" "$decoder")"
  awk -v name="$name" -v goal="$goal" -v nd="$(field frames_per_s <<<"$n")" -v nr="$(field rgba_frames_per_s <<<"$n")" \
      -v wd="$(field frames_per_s <<<"$w")" -v wr="$(field rgba_frames_per_s <<<"$w")" -v f="$f" 'BEGIN {
    printf "%-14s wasm/native %.2f (goal >= %s), rgba %.2f; wasm %.1f, native %.1f, ffmpeg -threads 1 %.1f fps (native/ffmpeg %.2f); rgba: wasm %.1f, native %.1f\n",
      name, wd / nd, goal, wr / nr, wd, nd, f, nd / f, wr, nr }'
done

# The peer is installed in a scratch folder of the benchmark's own, never into the page.
peers_dir=build/bench/decode-peers
mkdir -p "$peers_dir/peers" "$peers_dir/ours"
[[ -f "$peers_dir/peers/package.json" ]] || echo '{"private":true}' > "$peers_dir/peers/package.json"
[[ -d "$peers_dir/peers/node_modules/@ffmpeg/core" ]] ||
  (cd "$peers_dir/peers" && npm install --no-audit --no-fund --loglevel=error @ffmpeg/core@0.12 >/dev/null)
[[ -f "$VEXI_WASM_DIR/vexi-threads.wasm" ]] || bash tools/build/10-wasm.sh >/dev/null
cp "$VEXI_WASM_DIR"/vexi.{js,wasm} "$VEXI_WASM_DIR"/vexi-threads.{js,worker.js,wasm} "$peers_dir/ours/"
if [[ -n "${BASE_VENDOR:-}" ]]; then
  mkdir -p "$peers_dir/base"
  cp "$BASE_VENDOR"/vexi-threads.{js,worker.js,wasm} "$peers_dir/base/"
  export BASE=1
fi
big=(-f lavfi -i "testsrc2=duration=10:size=1920x1080:rate=30")
mid=(-f lavfi -i "testsrc2=duration=10:size=1280x720:rate=30")
[[ -s "$peers_dir/h264_1080p.mp4" ]] || "${ff[@]}" "${big[@]}" -c:v libx264 -preset medium -crf 23 -g 60 -pix_fmt yuv420p "$peers_dir/h264_1080p.mp4"
[[ -s "$peers_dir/vp9_720p.webm" ]] || "${ff[@]}" "${mid[@]}" -c:v libvpx-vp9 -deadline good -cpu-used 4 -row-mt 1 -b:v 2M -g 60 "$peers_dir/vp9_720p.webm"
[[ -s "$peers_dir/vp9_720p_serial_1tile.webm" ]] || "${ff[@]}" "${mid[@]}" -c:v libvpx-vp9 -deadline good -cpu-used 4 -row-mt 1 -b:v 2M -g 60 \
  -tile-columns 0 -frame-parallel 0 "$peers_dir/vp9_720p_serial_1tile.webm"
[[ -s "$peers_dir/av1_720p.mkv" ]] || "${ff[@]}" "${mid[@]}" -c:v libaom-av1 -cpu-used 8 -row-mt 1 -crf 35 -b:v 0 -g 60 -pix_fmt yuv420p "$peers_dir/av1_720p.mkv"
echo "not found" > "$peers_dir/404.html"
node e2e/web/bench/decode_peers_bench.mjs "$PWD/$peers_dir" h264_1080p.mp4 vp9_720p.webm vp9_720p_serial_1tile.webm av1_720p.mkv

echo "time-stretcher (signalsmith-stretch, stereo 48 kHz): real-time factor"
(cd web && npx vitest bench --run player/audio/signalsmith_stretcher.bench.ts --outputJson ../build/bench-media/stretch.json >/dev/null 2>&1)
node -e '
const r = require("./build/bench-media/stretch.json");
for (const file of r.files) for (const group of file.groups) for (const b of group.benchmarks)
  console.log(`${b.name.padEnd(9)} ${b.hz.toFixed(1)}x real time`);
'
