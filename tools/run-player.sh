#!/usr/bin/env bash
# Installs every dependency, builds everything and starts the player.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build-all.sh
exec build/native/src/tavelo-player "$@"
