#!/usr/bin/env bash
# The Windows build's tests (build/win64, made by tools/build/40-windows.sh) under wine: the
# platform layer, the media engine with its concurrency tests, the command layer and the
# start-up's environment and fatal-error hook. One CTest test per test executable; CTest's
# fixture starts the wine server once, with its input and output on /dev/null.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [[ ! -f build/win64/CTestTestfile.cmake ]]; then
  bash tools/build/40-windows.sh
fi
# wine keeps its server socket under TMPDIR; a folder of this build keeps it apart from others.
export TMPDIR="$PWD/build/win64/tmp"
mkdir -p "$TMPDIR"
ctest --test-dir build/win64 --output-on-failure
