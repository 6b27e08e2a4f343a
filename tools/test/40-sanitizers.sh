#!/usr/bin/env bash
# Native unit tests under AddressSanitizer + UndefinedBehaviorSanitizer (Debug).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVELO_SANITIZE=address,undefined
cmake --build build/asan --parallel "${TAVELO_JOBS:-4}"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$(nproc)" -LE no_sanitizer
