#!/usr/bin/env bash
# The timeline panel's thumbnails in headless Chromium on a ~700 MB 1080p H.264 MP4 and a ~2 GB MKV:
# time from t to the first and to all 16 thumbnails, playback's dropped frames while the strip
# fills, memory after the panel closes. Needs the built site (tools/build/10-wasm.sh, 20-web.sh).
# Media is generated (about 2.7 GB in the temporary folder, twice that with the host's) and removed again.
# TIMELINE_PARTS=chromium or host runs one part alone; SITE_DIR serves another built site and
# TAVELO_PLAYER_BIN runs another host; TIMELINE_BENCH_MEDIA=<folder> makes the media there once and
# keeps it for later runs; TIMELINE_BENCH_STEPS=1 prints each fill's steps (e2e/web/bench/timeline_bench.mjs).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
site="${SITE_DIR:-$root/web/build}"
parts="${TIMELINE_PARTS:-chromium host}"
if [[ "$parts" == *chromium* ]]; then
  [[ -f "$site/vendor/vexi-player/element.slim.global.js" && -f "$site/vendor/vexi-player/vexi.wasm" ]] || {
    echo "[bench timeline] $site lacks the component: run tools/build/10-wasm.sh and tools/build/20-web.sh"; exit 1; }
fi
if [[ -n "${TIMELINE_BENCH_MEDIA:-}" ]]; then
  work="$TIMELINE_BENCH_MEDIA"
  mkdir -p "$work"
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/tavelo-timeline-bench.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
fi
export TIMELINE_HOST_MEDIA="$work/host"
if [[ "$parts" == *chromium* ]]; then
  if [[ ! -s "$work/big 700 MB.mp4" || ! -s "$work/big 2 GB.mkv" ]]; then
    ff=(ffmpeg -nostdin -v error -y)
    # A 40 s, 35 Mb/s 1080p30 piece (a key frame every 2 s), repeated without re-encoding.
    "${ff[@]}" -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=40 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=40 \
      -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 60 -b:v 35M -maxrate 35M -bufsize 70M -x264-params nal-hrd=cbr \
      -c:a aac "$work/piece.mp4"
    for _ in 1 2 3 4; do echo "file '$work/piece.mp4'"; done > "$work/list4.txt"
    for _ in $(seq 12); do echo "file '$work/piece.mp4'"; done > "$work/list12.txt"
    "${ff[@]}" -f concat -safe 0 -i "$work/list4.txt" -c copy -movflags +faststart "$work/big 700 MB.mp4"
    "${ff[@]}" -f concat -safe 0 -i "$work/list12.txt" -c copy -f matroska "$work/big 2 GB.mkv"
    rm -f "$work/piece.mp4" "$work/list4.txt" "$work/list12.txt"
  fi
  SITE_DIR="$site" xvfb-run -a node "$root/e2e/web/bench/timeline_bench.mjs" "$work" "big 700 MB.mp4" "big 2 GB.mkv"
fi
# The same in the desktop host (needs the built host, tools/build/30-native.sh).
if [[ "$parts" == *host* ]]; then
  TAVELO_PLAYER_BIN="${TAVELO_PLAYER_BIN:-$root/build/native/src/tavelo-player}" xvfb-run -a -s "-screen 0 1600x1000x24" \
    node "$root/e2e/host/bench/timeline_host_bench.mjs"
fi
