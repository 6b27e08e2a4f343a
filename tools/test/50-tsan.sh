#!/usr/bin/env bash
# Concurrency tests (CTest label "concurrency") under ThreadSanitizer; the host is not built here.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVELO_SANITIZE=thread -DTAVELO_BUILD_HOST=OFF
cmake --build build/tsan --parallel "${TAVELO_JOBS:-4}"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -L concurrency
