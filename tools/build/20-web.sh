#!/usr/bin/env bash
# Page build: web/build is the static site the host embeds and the website publishes.
set -euo pipefail
cd "$(dirname "$0")/../../web"
npm ci --no-audit --no-fund --loglevel=error
npm run build
