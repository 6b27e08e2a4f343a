#!/usr/bin/env bash
# Media engine benchmarks: warm range reads, cold seeks with and without the seek hint, a seek
# storm. Writes a 1 GiB and a 2 GiB file under TMPDIR (default /tmp) and removes them after.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native --parallel "${TAVELO_JOBS:-4}" --target media_engine_bench
build/native/bench/media_engine_bench --benchmark_color=false "$@"
