// JSON command round trips from page script in the real host, over ipc:// and over the page
// channel: get_file_size_native and plugin:fs|stat, one call after another. WebKit coarsens
// performance.now() to about a millisecond, so a call's time is taken as the mean of a run of 10
// calls in a row: the median and 99th percentile are those of the runs (a single slow call shows
// as a tenth of itself plus nine fast ones). Prints each goal beside its figure.
import { rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { Driver } from '../webdriver.mjs';
import { makeFixtureFolder } from '../fixtures.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');
const CALLS = Number(process.env.TAVELO_BENCH_CALLS ?? 5000);
const RUN = 10;
const GOAL_MEDIAN_MS = 0.2;
const GOAL_P99_MS = 2;

const folder = makeFixtureFolder();
const path = join(folder, 'small.bin');
writeFileSync(path, 'abc');

const driver = await Driver.start();
try {
  const session = await driver.session(binary);
  await session.setScriptTimeout(600_000);
  for (const transport of ['ipc://', 'page channel']) {
    for (const [command, args] of [['get_file_size_native', { path }], ['plugin:fs|stat', { path }]]) {
      const { runs, total } = await session.run(`
        const [command, commandArgs, calls, run, transport] = args;
        const body = JSON.stringify(commandArgs);
        const call = transport === 'ipc://'
          ? async () => {
            const response = await fetch('ipc://localhost/' + encodeURIComponent(command), { method: 'POST',
              headers: { 'Content-Type': 'application/json' }, body });
            if (!response.ok) throw new Error(command + ': ' + await response.text());
            return response.json();
          }
          : async () => {
            const answer = await window.__TAVELO_CHANNEL__.invoke(command, body);
            if (answer.status !== 200) throw new Error(command + ': ' + answer.body);
            return JSON.parse(answer.body);
          };
        for (let i = 0; i < 100; i++) await call();  // warm-up
        const runs = [];
        const begin = performance.now();
        for (let i = 0; i < calls / run; i++) {
          const start = performance.now();
          for (let j = 0; j < run; j++) await call();
          runs.push((performance.now() - start) / run);
        }
        return { runs, total: performance.now() - begin };`, [command, args, CALLS, RUN, transport]);
      runs.sort((a, b) => a - b);
      const at = (q) => runs[Math.min(runs.length - 1, Math.floor(q * runs.length))];
      const median = at(0.5);
      const p99 = at(0.99);
      console.log(`${transport.padEnd(12)} ${command.padEnd(21)} ${runs.length * RUN} calls: mean ${(total / (runs.length * RUN)).toFixed(3)} ms, ` +
        `median ${median.toFixed(3)} ms (goal ${GOAL_MEDIAN_MS}, ratio ${(median / GOAL_MEDIAN_MS).toFixed(2)}), ` +
        `p99 ${p99.toFixed(3)} ms (goal ${GOAL_P99_MS}, ratio ${(p99 / GOAL_P99_MS).toFixed(2)})`);
    }
  }
  await session.close();
} finally {
  driver.stop();
  rmSync(folder, { recursive: true, force: true, maxRetries: 10 });
}
