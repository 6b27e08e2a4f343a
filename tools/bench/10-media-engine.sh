#!/usr/bin/env bash
# Media engine benchmarks: warm range reads, cold seeks with and without the seek hint, a seek
# storm. Writes a 1 GiB and a 2 GiB file under TMPDIR (default /tmp) and removes them after.
# Builds the engine alone (no host, so no page build is needed) in build/bench.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELO_BUILD_HOST=OFF >/dev/null
cmake --build build/bench --parallel "${TAVELO_JOBS:-4}" --target media_engine_bench
build/bench/bench/media_engine_bench --benchmark_color=false "$@"
