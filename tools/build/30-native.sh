#!/usr/bin/env bash
# Native build: app_lib, the host, the native tests and benchmarks (Release with debug info).
# Arguments, when given, are the only targets built (tools/run-player.sh builds just the player).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build/native --parallel "${TAVELO_JOBS:-4}" "${targets[@]}"
