#!/usr/bin/env bash
# Command layer benchmarks, in process (no bridge): read_file_range_native of 2 and 16 MiB
# through handle_native_command against read_range called directly (MB/s), and the latency of a
# JSON command. Writes a 64 MiB file under TMPDIR (default /tmp) and removes it after.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native --parallel "${TAVELO_JOBS:-4}" --target commands_bench
build/native/bench/commands_bench --benchmark_color=false "$@"
