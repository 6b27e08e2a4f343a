#!/usr/bin/env bash
# Media engine benchmarks: warm range reads, cold seeks with and without the seek hint, a seek
# storm. Writes a 1 GiB and a 2 GiB file under TMPDIR (default /tmp) and removes them after.
# Builds the engine alone (no host, so no page build is needed) in build/bench.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELO_BUILD_HOST=OFF >/dev/null
cmake --build build/bench --parallel "${TAVELO_JOBS:-4}" --target media_engine_bench
# Every 16 MiB answer is a fresh buffer. With its defaults the allocator hands such buffers back
# to the system on free, and the TLB shootdowns that follow make every thread re-walk the file
# mapping; on virtual machines with shadow page tables that costs more than the copy itself and
# buries the figures. Keeping freed memory in the allocator shows the engine; set GLIBC_TUNABLES
# (even to "") to measure with other allocator settings.
export GLIBC_TUNABLES="${GLIBC_TUNABLES-glibc.malloc.mmap_threshold=268435456:glibc.malloc.trim_threshold=1073741824}"
build/bench/bench/media_engine_bench --benchmark_color=false "$@"
