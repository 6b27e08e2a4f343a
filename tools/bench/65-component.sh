#!/usr/bin/env bash
# Playback component in headless Chromium beside <video>: start to the first drawn frame, a seek to
# 90 % of a ~700 MB file, the start of a ~2 GB MKV with a subtitle track beside the same without it,
# dropped frames over 60 s (1080p30 WebCodecs; 720p H.264, VP9 and AV1 in software with the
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
wants() {  # NAME: a chosen case plays it and it is not there yet
  grep -qx "$1" <<<"$need" && [[ ! -s "$work/$1" ]]
}
clip() {  # NAME SIZE DURATION ENCODING... : made when wanted
  local name="$1" size="$2" duration="$3"
  shift 3
  wants "$name" || return 0
  "${ff[@]}" -f lavfi -i "testsrc2=size=$size:rate=30:duration=$duration" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$duration" \
    "$@" "$work/$name.part.${name##*.}"
  mv "$work/$name.part.${name##*.}" "$work/$name"
}
clip start.mp4 1920x1080 10 "${x264[@]}" -c:a aac -movflags +faststart
clip play1080.mp4 1920x1080 64 "${x264[@]}" -c:a aac
clip play720.mp4 1280x720 64 "${x264[@]}" -c:a aac
clip play720_vp9.webm 1280x720 64 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -b:v 2M -g 60 -c:a libopus
clip play720_av1.mkv 1280x720 64 -c:v libaom-av1 -cpu-used 8 -row-mt 1 -crf 35 -b:v 0 -g 60 -pix_fmt yuv420p -c:a libopus
# The big files are a 40 s, 35 Mb/s piece repeated without re-encoding: ~700 MB of MP4 (four times),
# ~2 GB of MKV (twelve times).
if wants big.mp4 || wants big.mkv || wants big_subs.mkv; then
  need+=$'\npiece.mp4'
  clip piece.mp4 1920x1080 40 "${x264[@]}" -b:v 35M -maxrate 35M -bufsize 70M -x264-params nal-hrd=cbr -c:a aac
fi
if wants big.mp4; then
  for _ in 1 2 3 4; do echo "file '$work/piece.mp4'"; done > "$work/list.txt"
  "${ff[@]}" -f concat -safe 0 -i "$work/list.txt" -c copy -movflags +faststart "$work/big.part.mp4"
  mv "$work/big.part.mp4" "$work/big.mp4"
fi
if wants big.mkv || wants big_subs.mkv; then
  for _ in $(seq 12); do echo "file '$work/piece.mp4'"; done > "$work/list.txt"
  # Both MKVs come out of the same muxing; one has an English SRT track beside the picture and sound,
  # a 1.5 s cue every 2 s from 0 on.
  for ((i = 0; i < 240; i++)); do
    printf '%d\n00:%02d:%02d,000 --> 00:%02d:%02d,500\nLine %d\n\n' $((i + 1)) $((i * 2 / 60)) $((i * 2 % 60)) $((i * 2 / 60)) $((i * 2 % 60 + 1)) $((i + 1))
  done > "$work/cues.srt"
  if wants big.mkv; then
    "${ff[@]}" -f concat -safe 0 -i "$work/list.txt" -c copy -f matroska "$work/big.part.mkv"
    mv "$work/big.part.mkv" "$work/big.mkv"
  fi
  if wants big_subs.mkv; then
    "${ff[@]}" -f concat -safe 0 -i "$work/list.txt" -i "$work/cues.srt" -map 0 -map 1 -c copy \
      -metadata:s:s:0 language=eng -f matroska "$work/big_subs.part.mkv"
    mv "$work/big_subs.part.mkv" "$work/big_subs.mkv"
  fi
  rm -f "$work/cues.srt"
fi
rm -f "$work/piece.mp4" "$work/list.txt"
megabytes() { [[ -s "$work/$1" ]] && echo $(( $(stat -c %s "$work/$1") / 1000000 )) || echo 0; }
BIG_MB=$(megabytes big.mp4) MKV_MB=$(megabytes big.mkv) node "$root/e2e/web/bench/component_bench.mjs" "$work"
