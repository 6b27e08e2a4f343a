#!/usr/bin/env bash
# Page unit tests (Vitest); prints the plain "N passed, N failed" line as well.
set -euo pipefail
cd "$(dirname "$0")/../../web"
npx vitest run --reporter=default --reporter=json --outputFile=.vitest-result.json || status=$?
node -e 'const r=require("./.vitest-result.json");console.log(`vitest: ${r.numPassedTests} passed, ${r.numFailedTests} failed`)'
exit "${status:-0}"
