// JSON command round trips from page script in the real host: get_file_size_native (a stat) and
// get_system_performance_telemetry, one call after another. Prints the mean (from the total time)
// and the median and 99th percentile of single calls; WebKit coarsens performance.now() to about
// a millisecond, so the single-call figures are whole milliseconds.
import { rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { Driver } from '../webdriver.mjs';
import { makeFixtureFolder } from '../fixtures.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');
const CALLS = Number(process.env.TAVELO_BENCH_CALLS ?? 1000);

const folder = makeFixtureFolder();
const path = join(folder, 'small.bin');
writeFileSync(path, 'abc');

const driver = await Driver.start();
try {
  const session = await driver.session(binary);
  await session.setScriptTimeout(300_000);
  for (const [command, args] of [['get_file_size_native', { path }], ['get_system_performance_telemetry', {}]]) {
    const { times, total } = await session.run(`
      const [command, commandArgs, calls] = args;
      const call = async () => {
        const response = await fetch('ipc://localhost/' + command, { method: 'POST',
          headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(commandArgs) });
        if (!response.ok) throw new Error(command + ': ' + await response.text());
        return response.json();
      };
      for (let i = 0; i < 50; i++) await call();  // warm-up
      const times = [];
      const begin = performance.now();
      for (let i = 0; i < calls; i++) {
        const start = performance.now();
        await call();
        times.push(performance.now() - start);
      }
      return { times, total: performance.now() - begin };`, [command, args, CALLS]);
    times.sort((a, b) => a - b);
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    console.log(`${command.padEnd(33)} ${times.length} round trips: mean ${(total / times.length).toFixed(3)} ms, ` +
      `median ${at(0.5).toFixed(1)} ms, p99 ${at(0.99).toFixed(1)} ms`);
  }
  await session.close();
} finally {
  driver.stop();
  rmSync(folder, { recursive: true, force: true });
}
