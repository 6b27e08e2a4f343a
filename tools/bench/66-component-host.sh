#!/usr/bin/env bash
# The playback component in the real host under Xvfb (file read through the proxy file) beside the
# same component on the website in headless Chromium: start to the first drawn frame and a far seek,
# then the start split into ratios by what differs (the engine's first load, the player page, the
# byte channel, the web engine) with the component's steps on each side.
# Needs the built host and site; makes about 1 GB of media in the temporary folder.
# JSC_useSharedArrayBuffer=0 in the environment runs the host on the single-thread engine build.
set -euo pipefail
cd "$(dirname "$0")/../.."
export TAVELO_PLAYER_BIN="$PWD/build/native/src/tavelo-player"
xvfb-run -a -s "-screen 0 1600x1000x24" node e2e/host/bench/component_host_bench.mjs
