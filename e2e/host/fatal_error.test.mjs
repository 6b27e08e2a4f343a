// A forced fatal error (only reachable with --automation) shows the box while the window keeps
// running; closing the box ends the process at once with code 7, without running exit handlers.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, test } from 'node:test';

import { makeFixtureFolder } from './fixtures.mjs';
import { clickBoxButton, waitForWindow, windowsTitled } from './x11.mjs';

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
        assert.equal((await windowsTitled('Tavelo Player')).length, 1, 'the player window is still open');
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

  test('without --automation the fault switches do nothing', async () => {
    const marker = join(makeFixtureFolder(), 'exit-handlers-ran');
    const child = spawn(binary, ['--automation-fatal=main-loop', `--automation-exit-marker=${marker}`], { stdio: 'ignore', detached: true });
    const exited = exitOf(child);
    try {
      await waitForWindow('Tavelo Player', 20_000);
      await new Promise((resolve) => setTimeout(resolve, 3000));
      assert.equal((await windowsTitled('Tavelo Player Error')).length, 0);
      assert.equal(child.exitCode, null);
    } finally {
      process.kill(-child.pid, 'SIGTERM');
      await exited;
    }
  });
});
