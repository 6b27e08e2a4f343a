#!/usr/bin/env bash
# Page unit tests (Vitest); prints every failed test and the plain "N passed, N failed" line.
# Test files that failed run once more on their own: a pass there is reported as unstable (named in
# the closing summary) and the stage passes; a second failure fails the stage.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
report() { node "$here/vitest_report.cjs" "$@"; }
summary="${TAVELO_TEST_SUMMARY:-/dev/null}"
cd "$here/../../web"
rm -f .vitest-result.json .vitest-rerun.json
npx vitest run --reporter=default --reporter=json --outputFile=.vitest-result.json
status=$?
if [[ ! -f .vitest-result.json ]]; then
  echo "[web-unit] Vitest wrote no result (exit $status)" | tee -a "$summary"
  echo "vitest: 0 passed, 1 failed"
  exit 1
fi
if ((status == 0)); then
  report summary .vitest-result.json
  exit 0
fi
report failures .vitest-result.json
mapfile -t files < <(report files .vitest-result.json)
echo "[web-unit] running the failed files once more: ${files[*]}"
npx vitest run --reporter=default --reporter=json --outputFile=.vitest-rerun.json "${files[@]}"
rerun=$?
if [[ ! -f .vitest-rerun.json ]]; then
  report failures .vitest-result.json >> "$summary"
  report summary .vitest-result.json
  exit "$status"
fi
report failures .vitest-rerun.json
if ((rerun == 0)); then
  echo "[web-unit] UNSTABLE: failed once, passed on their own: ${files[*]}" | tee -a "$summary"
  report failures .vitest-result.json >> "$summary"
else
  report failures .vitest-rerun.json >> "$summary"
fi
report summary .vitest-result.json .vitest-rerun.json
exit "$rerun"
