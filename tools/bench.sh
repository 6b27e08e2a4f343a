#!/usr/bin/env bash
# Runs every benchmark script (tools/bench/NN-*.sh); each builds what it needs and prints its
# figures as ratios. Not part of the tests.
set -uo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh || exit 1
failed=()
for script in tools/bench/*.sh; do
  echo "[bench] ${script##*/}"
  bash "$script" || failed+=("${script##*/}")
done
if ((${#failed[@]})); then
  echo "[bench] failed: ${failed[*]}"
  exit 1
fi
