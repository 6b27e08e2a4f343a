#!/usr/bin/env bash
# Native build: app_lib, the host, the native tests and benchmarks (Release with debug info).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/native --parallel "${TAVELO_JOBS:-4}"
