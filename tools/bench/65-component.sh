#!/usr/bin/env bash
# Playback component in headless Chromium beside <video>: start to the first drawn frame, a seek to
# 90 % of a ~700 MB file, dropped frames over 60 s (1080p30 WebCodecs; 720p H.264, VP9 and AV1 in software with the
# single-thread and the threaded engine; <video> the same). Needs the
# built site (tools/build/10-wasm.sh, tools/build/20-web.sh). Media is generated and removed again.
# COMPONENT_CASES=h264-single (say) runs one case alone, COMPONENT_SECONDS shortens the playing runs,
# SITE_DIR serves another built site (see e2e/web/bench/component_bench.mjs).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
site="${SITE_DIR:-$root/web/build}"
[[ -f "$site/vendor/vexi-player/element.slim.global.js" && -f "$site/vendor/vexi-player/vexi.wasm" ]] || {
  echo "[bench component] $site lacks the component: run tools/build/10-wasm.sh and tools/build/20-web.sh"; exit 1; }
# COMPONENT_CASES runs chosen cases alone (e2e/web/bench/component_cases.mjs names them); only their media is made.
need="$(node "$root/e2e/web/bench/component_cases.mjs")"
wants() { grep -qx "$1" <<<"$need"; }
work="$(mktemp -d "${TMPDIR:-/tmp}/tavelo-component-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
ff=(ffmpeg -nostdin -v error -y)
x264=(-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 60)
tone=(-f lavfi -i sine=frequency=440:sample_rate=48000:duration=64)
wants start.mp4 && "${ff[@]}" -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
  "${x264[@]}" -c:a aac -movflags +faststart "$work/start.mp4"
wants play1080.mp4 && "${ff[@]}" -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=64 "${tone[@]}" \
  "${x264[@]}" -c:a aac "$work/play1080.mp4"
wants play720.mp4 && "${ff[@]}" -f lavfi -i testsrc2=size=1280x720:rate=30:duration=64 "${tone[@]}" \
  "${x264[@]}" -c:a aac "$work/play720.mp4"
wants play720_vp9.webm && "${ff[@]}" -f lavfi -i testsrc2=size=1280x720:rate=30:duration=64 "${tone[@]}" \
  -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -b:v 2M -g 60 -c:a libopus "$work/play720_vp9.webm"
wants play720_av1.mkv && "${ff[@]}" -f lavfi -i testsrc2=size=1280x720:rate=30:duration=64 "${tone[@]}" \
  -c:v libaom-av1 -cpu-used 8 -row-mt 1 -crf 35 -b:v 0 -g 60 -pix_fmt yuv420p -c:a libopus "$work/play720_av1.mkv"
big_mb=0
if wants big.mp4; then
  # ~700 MB: a 40 s, 35 Mb/s piece repeated four times without re-encoding.
  "${ff[@]}" -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=40 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=40 \
    "${x264[@]}" -b:v 35M -maxrate 35M -bufsize 70M -x264-params nal-hrd=cbr -c:a aac "$work/piece.mp4"
  for _ in 1 2 3 4; do echo "file '$work/piece.mp4'"; done > "$work/list.txt"
  "${ff[@]}" -f concat -safe 0 -i "$work/list.txt" -c copy -movflags +faststart "$work/big.mp4"
  big_mb=$(( $(stat -c %s "$work/big.mp4") / 1000000 ))
fi
BIG_MB=$big_mb node "$root/e2e/web/bench/component_bench.mjs" "$work"
