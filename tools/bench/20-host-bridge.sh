#!/usr/bin/env bash
# Page-to-host byte channels in the real host under Xvfb: read_file_range_native round trips of
# 2 MiB and 16 MiB over the page channel and ipc:// beside a Range fetch over asset://, `pread` in
# the host's web process (a probe the bench compiles with cc and preloads) into a fresh mapping, a
# reused buffer and `malloc`'s buffer, node's `pread` into a fresh and a reused buffer, and the
# page's own copy of the bytes into a fresh buffer.
set -euo pipefail
cd "$(dirname "$0")/../.."
export TAVELO_PLAYER_BIN="$PWD/build/native/src/tavelo-player"
xvfb-run -a -s "-screen 0 1600x1000x24" node e2e/host/bench/bridge_bench.mjs
