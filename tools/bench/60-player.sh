#!/usr/bin/env bash
# The player in the real host under Xvfb: first frame after a library click, a far seek and the
# first frame of a large MKV with subtitles, each as a ratio to its reference (bare <video>, mpv,
# the same file without subtitles). Makes about 5 GB of media in the temporary folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
export TAVELO_PLAYER_BIN="$PWD/build/native/src/tavelo-player"
xvfb-run -a -s "-screen 0 1600x1000x24" node e2e/host/bench/player_bench.mjs
