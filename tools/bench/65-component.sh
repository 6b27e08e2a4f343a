#!/usr/bin/env bash
# Playback component in headless Chromium beside <video>: start to the first drawn frame, a seek to
# 90 % of a ~700 MB file, dropped frames over 60 s (1080p30 WebCodecs; 720p H.264, VP9 and AV1 in software with the
# single-thread and the threaded engine; <video> the same). Needs the
# built site (tools/build/10-wasm.sh, tools/build/20-web.sh). Media is generated and removed again.
# COMPONENT_CASES=h264-single (say) runs one case alone and makes only its media, COMPONENT_SECONDS
# shortens the playing runs, SITE_DIR serves another built site, COMPONENT_BENCH_MEDIA=<folder> makes the
# media there once and keeps it for later runs; COMPONENT_BENCH_RUNS and COMPONENT_BENCH_STEPS: see
# e2e/web/bench/component_bench.mjs.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
site="${SITE_DIR:-$root/web/build}"
[[ -f "$site/vendor/vexi-player/element.slim.global.js" && -f "$site/vendor/vexi-player/vexi.wasm" ]] || {
  echo "[bench component] $site lacks the component: run tools/build/10-wasm.sh and tools/build/20-web.sh"; exit 1; }
# The media files the chosen cases play (e2e/web/bench/component_cases.mjs names the cases).
need="$(node "$root/e2e/web/bench/component_cases.mjs")"
if [[ -n "${COMPONENT_BENCH_MEDIA:-}" ]]; then
  work="$COMPONENT_BENCH_MEDIA"
  mkdir -p "$work"
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/tavelo-component-bench.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
fi
ff=(ffmpeg -nostdin -v error -y)
x264=(-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 60)
clip() {  # NAME SIZE DURATION ENCODING... : made when a chosen case plays it and it is not there yet
  local name="$1" size="$2" duration="$3"
  shift 3
  grep -qx "$name" <<<"$need" && [[ ! -s "$work/$name" ]] || return 0
  "${ff[@]}" -f lavfi -i "testsrc2=size=$size:rate=30:duration=$duration" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$duration" \
    "$@" "$work/$name.part.${name##*.}"
  mv "$work/$name.part.${name##*.}" "$work/$name"
}
clip start.mp4 1920x1080 10 "${x264[@]}" -c:a aac -movflags +faststart
clip play1080.mp4 1920x1080 64 "${x264[@]}" -c:a aac
clip play720.mp4 1280x720 64 "${x264[@]}" -c:a aac
clip play720_vp9.webm 1280x720 64 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -b:v 2M -g 60 -c:a libopus
clip play720_av1.mkv 1280x720 64 -c:v libaom-av1 -cpu-used 8 -row-mt 1 -crf 35 -b:v 0 -g 60 -pix_fmt yuv420p -c:a libopus
if grep -qx big.mp4 <<<"$need" && [[ ! -s "$work/big.mp4" ]]; then
  # ~700 MB: a 40 s, 35 Mb/s piece repeated four times without re-encoding.
  need+=$'\npiece.mp4'
  clip piece.mp4 1920x1080 40 "${x264[@]}" -b:v 35M -maxrate 35M -bufsize 70M -x264-params nal-hrd=cbr -c:a aac
  for _ in 1 2 3 4; do echo "file '$work/piece.mp4'"; done > "$work/list.txt"
  "${ff[@]}" -f concat -safe 0 -i "$work/list.txt" -c copy -movflags +faststart "$work/big.part.mp4"
  mv "$work/big.part.mp4" "$work/big.mp4"
  rm -f "$work/piece.mp4" "$work/list.txt"
fi
big_mb=0
[[ -s "$work/big.mp4" ]] && big_mb=$(( $(stat -c %s "$work/big.mp4") / 1000000 ))
BIG_MB=$big_mb node "$root/e2e/web/bench/component_bench.mjs" "$work"
