#!/usr/bin/env bash
# Real media and subtitle files made by others, read where they lie (the folder shared/corpus beside
# the clone, or TAVELO_CORPUS_DIR; never copied into the project): every media file opened, decoded
# for two seconds and sought to 50 % and 10 % in the WebAssembly engine in node, and played for three
# seconds with one seek in the playback component in Chromium; every subtitle file converted and
# parsed by the page's readers. Prints a table per road and the plain "N passed, N failed" line;
# skipped, saying so, when the corpus is not there.
set -uo pipefail
cd "$(dirname "$0")/../.."
corpus="${TAVELO_CORPUS_DIR:-../shared/corpus}"
if [[ ! -d "$corpus/media" && ! -d "$corpus/subtitles" ]]; then
  echo "[corpus] no corpus at $corpus: stage skipped"
  echo "corpus: 0 passed, 0 failed"
  exit 0
fi
for needed in web/static/vendor/vexi-player/vexi.wasm web/build/index.html; do
  if [[ ! -f "$needed" ]]; then
    echo "[corpus] $needed is missing: run tools/build-all.sh first" >&2
    echo "corpus: 0 passed, 1 failed"
    exit 1
  fi
done
TAVELO_CORPUS_DIR="$(cd "$corpus" && pwd)" VEXI_WASM_DIR=web/static/vendor/vexi-player node tools/corpus/run-corpus.mjs
