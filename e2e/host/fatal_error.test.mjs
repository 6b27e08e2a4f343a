// A forced fatal error (only reachable with --automation) shows the box while the window keeps
// running; closing the box ends the process at once with code 7, without running exit handlers.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { describe, test } from 'node:test';

import { makeFixtureFolder } from './fixtures.mjs';
import { Driver } from './webdriver.mjs';
import { clickBoxButton, waitForWindow, windowPid, windowsTitled } from './x11.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');

function exitOf(child) {
  return new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
}

describe('fatal-error box', () => {
  for (const where of ['worker', 'main-loop', 'signal']) {
    test(`a fatal error on the ${where} shows the box, then ends the process without unwinding`, async () => {
      const marker = join(makeFixtureFolder(), 'exit-handlers-ran');
      const child = spawn(binary, ['--automation', `--automation-fatal=${where}`, `--automation-exit-marker=${marker}`],
        { stdio: 'ignore', detached: true });
      const exited = exitOf(child);
      try {
        const box = await waitForWindow('Tavelo Player Error', 20_000);
        assert.equal((await windowsTitled('Tavelo Player', child.pid)).length, 1, 'the player window is still open');
        await new Promise((resolve) => setTimeout(resolve, 300));
        assert.equal(child.exitCode, null, 'the process waits for the box');
        await clickBoxButton(box);
        const { code, signal } = await Promise.race([
          exited,
          new Promise((_, reject) => setTimeout(() => reject(new Error('the process did not end')), 10_000)),
        ]);
        assert.deepEqual({ code, signal }, { code: 7, signal: null });
        assert.equal(existsSync(marker), false, 'exit handlers must not run');
      } finally {
        // The whole process group: a box process of ours included.
        if (child.exitCode === null) process.kill(-child.pid, 'SIGKILL');
      }
    });
  }

  test('the page and its commands keep working while the box of a worker\'s error is open', async () => {
    const marker = join(makeFixtureFolder(), 'exit-handlers-ran');
    const driver = await Driver.start();
    try {
      const session = await driver.session(binary, ['--automation-fatal=worker', `--automation-exit-marker=${marker}`]);
      const box = await waitForWindow('Tavelo Player Error', 20_000);
      const answer = await session.run(`
        const response = await fetch('ipc://localhost/' + encodeURIComponent('plugin:fs|stat'), {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ path: '/' }) });
        return { sum: 6 * 7, status: response.status, isDirectory: (await response.json()).isDirectory };`);
      assert.deepEqual(answer, { sum: 42, status: 200, isDirectory: true });
      const host = await windowPid(box);  // the box of a worker's error is the host's own window
      assert.equal((await windowsTitled('Tavelo Player', host)).length, 1);
      await clickBoxButton(box);
      const deadline = Date.now() + 10_000;
      while (existsSync(`/proc/${host}/status`) && !/State:\s+Z/.test(await readFile(`/proc/${host}/status`, 'utf8').catch(() => ''))) {
        assert.ok(Date.now() < deadline, 'the host ends when the box is closed');
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.equal(existsSync(marker), false, 'exit handlers must not run');
    } finally {
      driver.stop();
    }
  });

  test('without --automation the fault switches do nothing', async () => {
    const marker = join(makeFixtureFolder(), 'exit-handlers-ran');
    const child = spawn(binary, ['--automation-fatal=main-loop', `--automation-exit-marker=${marker}`], { stdio: 'ignore', detached: true });
    const exited = exitOf(child);
    try {
      await waitForWindow('Tavelo Player', 20_000, child.pid);
      await new Promise((resolve) => setTimeout(resolve, 3000));
      assert.equal((await windowsTitled('Tavelo Player Error', child.pid)).length, 0);
      assert.equal(child.exitCode, null);
    } finally {
      process.kill(-child.pid, 'SIGTERM');
      await exited;
    }
  });
});
