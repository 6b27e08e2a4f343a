#!/usr/bin/env bash
# Installs every dependency, builds everything and starts the player.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build-all.sh
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "[player] built build/native/src/tavelo-player, but there is no display to open its window on:" >&2
  echo "[player] run this command from a desktop session (or under xvfb-run -a)." >&2
  exit 2
fi
exec build/native/src/tavelo-player "$@"
