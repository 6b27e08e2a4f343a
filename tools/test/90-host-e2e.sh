#!/usr/bin/env bash
# The desktop host end to end: the real executable under Xvfb, driven by WebKitWebDriver from
# node's test runner (one file at a time: the tests look for windows on the shared display).
set -euo pipefail
cd "$(dirname "$0")/../.."
export TAVELO_PLAYER_BIN="$PWD/build/native/src/tavelo-player"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  node --test --test-concurrency=1 e2e/host/
