#!/usr/bin/env bash
# Installs every dependency, builds what the player needs (the engine, the page, the host and its
# GStreamer source; the test command builds the tests and benchmarks) and starts the player.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
for step in tools/build/10-wasm.sh tools/build/20-web.sh; do
  echo "[build] ${step##*/}"
  bash "$step"
done
echo "[build] 30-native.sh (the player only)"
bash tools/build/30-native.sh tavelo-player gsttaveloasset
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "[player] built build/native/src/tavelo-player, but there is no display to open its window on:" >&2
  echo "[player] run this command from a desktop session (or under xvfb-run -a)." >&2
  exit 2
fi
exec build/native/src/tavelo-player "$@"
