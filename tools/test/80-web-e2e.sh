#!/usr/bin/env bash
# Page browser tests (node --test + playwright-core driving Debian's Chromium) against the built
# site in web/build; prints node's summary and the plain "N passed, N failed" line.
set -uo pipefail
cd "$(dirname "$0")/../.."
if [[ ! -f web/build/index.html ]]; then
  echo "[web-e2e] web/build is missing: run tools/build/20-web.sh first" >&2
  echo "playwright: 0 passed, 1 failed"
  exit 1
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
node --test --test-reporter=tap --test-concurrency=2 --test-timeout=300000 e2e/web/*.test.mjs 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
passed=$(awk '/^# pass /{print $3}' "$log" | tail -1)
failed=$(awk '/^# fail /{print $3}' "$log" | tail -1)
grep -E "^\s*not ok" "$log" >> "${TAVELO_TEST_SUMMARY:-/dev/null}"
echo "playwright: ${passed:-0} passed, ${failed:-0} failed"
exit "$status"
