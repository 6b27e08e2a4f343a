#!/usr/bin/env bash
# Builds everything in order: each tools/build/NN-*.sh step (wasm engine, page, native host).
set -euo pipefail
cd "$(dirname "$0")/.."
for step in tools/build/*.sh; do
  echo "[build] ${step##*/}"
  bash "$step"
done
