#!/usr/bin/env bash
# Windows cross-build with mingw-w64 (build/win64): the platform layer, the media engine, the
# command layer and the start-up pieces, with their tests (run under wine by tools/test/35-windows.sh).
# Release without debug information: the static test programs link several times faster.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/win64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
cmake --build build/win64 --parallel "${TAVELO_JOBS:-4}"
