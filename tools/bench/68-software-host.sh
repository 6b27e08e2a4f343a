#!/usr/bin/env bash
# Software-decoded 1080p playback in the real host under Xvfb, single-thread engine beside the
# threaded one: frames drawn and dropped per build, and their ratio. Needs the built host.
set -euo pipefail
cd "$(dirname "$0")/../.."
export TAVELO_PLAYER_BIN="$PWD/build/native/src/tavelo-player"
xvfb-run -a -s "-screen 0 1600x1000x24" node e2e/host/bench/software_playback_bench.mjs
