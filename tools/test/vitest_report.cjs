// Reads Vitest's JSON results. `failures R` prints each failed test of result R with the first lines of
// its message; `files R` the failed test files, one a line; `summary R [RERUN]` the plain
// "vitest: N passed, N failed" line, where tests of the failed files that passed when run again count
// as passed.
const { resolve } = require('node:path');
const [mode, resultPath, rerunPath] = process.argv.slice(2);
const read = (path) => require(resolve(path));
const result = read(resultPath);
const failedTests = result.testResults.flatMap((file) =>
  file.assertionResults.filter((test) => test.status === 'failed').map((test) => ({ file: file.name, test })));
const brokenFiles = result.testResults.filter((file) => file.status === 'failed');

if (mode === 'failures') {
  for (const { file, test } of failedTests) {
    const message = (test.failureMessages ?? []).join('\n').split('\n').slice(0, 8).join('\n    ');
    console.log(`FAILED ${file} > ${test.fullName}\n    ${message}`);
  }
  for (const file of brokenFiles.filter((one) => !failedTests.some((test) => test.file === one.name))) {
    console.log(`FAILED ${file.name}: ${(file.message || 'the file did not run').split('\n')[0]}`);
  }
} else if (mode === 'files') {
  console.log([...new Set([...brokenFiles.map((file) => file.name), ...failedTests.map((one) => one.file)])].join('\n'));
} else if (mode === 'summary') {
  let { numPassedTests: passed, numFailedTests: failed } = result;
  if (rerunPath) {
    const rerun = read(rerunPath);
    passed += failed - rerun.numFailedTests;
    failed = rerun.numFailedTests + (rerun.success || rerun.numFailedTests ? 0 : 1);
  }
  console.log(`vitest: ${passed} passed, ${failed} failed`);
} else {
  throw new Error(`vitest_report: unknown mode "${mode}" (failures, files or summary)`);
}
