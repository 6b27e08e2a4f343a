#!/usr/bin/env bash
# Installs every dependency, builds everything and runs every test stage (tools/test/NN-*.sh).
# A failing stage does not stop the later ones; the exit code is non-zero when any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh || exit 1
bash tools/build-all.sh || exit 1
failed=()
# Stages append what a reader of the log's end needs (failed or unstable tests) to this file.
export TAVELO_TEST_SUMMARY="$(mktemp)"
trap 'rm -f "$TAVELO_TEST_SUMMARY"' EXIT
for stage in tools/test/*.sh; do
  echo "[test] ${stage##*/}"
  bash "$stage" || failed+=("${stage##*/}")
done
if [[ -s "$TAVELO_TEST_SUMMARY" ]]; then
  echo "[test] summary of the stages:"
  cat "$TAVELO_TEST_SUMMARY"
fi
if ((${#failed[@]})); then
  echo "[test] failed stages: ${failed[*]}"
  exit 1
fi
echo "[test] all stages passed"
