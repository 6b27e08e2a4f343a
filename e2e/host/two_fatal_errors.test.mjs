// Two fatal errors at once (only reachable with --automation): both boxes show, and closing the
// first one ends the process, although the second box opened inside it is still on screen.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { makeFixtureFolder } from './fixtures.mjs';
import { clickBoxButton, windowsTitled } from './x11.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');

test('the first of two fatal-error boxes to be closed ends the process', async () => {
  const marker = join(makeFixtureFolder(), 'exit-handlers-ran');
  const child = spawn(binary, ['--automation', '--automation-fatal=two-workers', `--automation-exit-marker=${marker}`],
    { stdio: 'ignore', detached: true });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  try {
    // The second box opens 1 s after the first: the first one seen is the first box.
    let first;
    let boxes = [];
    const deadline = Date.now() + 20_000;
    while (boxes.length < 2) {
      assert.ok(Date.now() < deadline, `two boxes expected, ${boxes.length} shown`);
      await new Promise((resolve) => setTimeout(resolve, 50));
      boxes = await windowsTitled('Tavelo Player Error', child.pid);
      if (first === undefined && boxes.length === 1) [first] = boxes;
    }
    assert.ok(first !== undefined, 'the boxes opened one after the other');
    // Without a window manager both boxes open at one place, the second on top: move the first aside.
    await promisify(execFile)('xdotool', ['windowmove', '--sync', first, '700', '500']);
    await clickBoxButton(first);
    const { code, signal } = await Promise.race([
      exited,
      new Promise((_, reject) => setTimeout(() => reject(new Error('closing the first box did not end the process')), 10_000)),
    ]);
    assert.deepEqual({ code, signal }, { code: 7, signal: null });
    assert.equal(existsSync(marker), false, 'exit handlers must not run');
  } finally {
    if (child.exitCode === null) process.kill(-child.pid, 'SIGKILL');
  }
});
