#!/usr/bin/env bash
# Command layer benchmarks:
#  1. in process (no bridge): read_file_range_native of 2 and 16 MiB through handle_native_command
#     beside read_range called directly, and the cost of a JSON command (writes a 64 MiB file under
#     TMPDIR and removes it after);
#  2. from page script in the real host under Xvfb: JSON command round trips (mean, median, p99).
#     The 2 and 16 MiB range reads over the bridge are 20-host-bridge.sh's figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native --parallel "${TAVELO_JOBS:-4}" --target commands_bench tavelo-player
build/native/bench/commands_bench --benchmark_color=false "$@"
export TAVELO_PLAYER_BIN="$PWD/build/native/src/tavelo-player"
xvfb-run -a -s "-screen 0 1600x1000x24" node e2e/host/bench/command_latency_bench.mjs
