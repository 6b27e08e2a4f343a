// Files a library folder may hold that the host must survive: a name that is not UTF-8 and a
// FIFO. The folder still lists, nothing blocks, and the host goes on answering.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Driver } from './webdriver.mjs';
import { makeFixtureFolder } from './fixtures.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');

const CALL = `
  const call = async (command, args) => {
    const response = await fetch('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) });
    const text = await response.text();
    return { status: response.status, body: response.ok ? JSON.parse(text) : text };
  };`;

describe('hostile files in a library folder', () => {
  let driver;
  let session;
  let folder;

  before(async () => {
    folder = makeFixtureFolder();
    writeFileSync(join(folder, 'b.txt'), 'b');
    // "café.mkv" in Latin-1: the byte 0xE9 alone is not UTF-8.
    writeFileSync(Buffer.concat([Buffer.from(`${folder}/caf`), Buffer.from([0xe9]), Buffer.from('.mkv')]), 'x');
    execFileSync('mkfifo', [join(folder, 'fifo')]);  // no writer: a blocking open never returns
    driver = await Driver.start();
    session = await driver.session(binary);
    await session.setScriptTimeout(15_000);
  });

  after(async () => {
    await session?.close();
    driver?.stop();
  });

  test('a name that is not UTF-8 is left out and the rest of the folder lists', async () => {
    const answer = await session.run(`${CALL} return call('plugin:fs|read_dir', { path: args[0] });`, [folder]);
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.body.map((entry) => entry.name), ['b.txt', 'fifo']);
  });

  test('a FIFO is refused at once by the asset protocol and the fs plug-in', async () => {
    const fifo = join(folder, 'fifo');
    const answers = await session.run(`${CALL}
      const [fifo] = args;
      const asset = await fetch('asset://localhost/' + encodeURIComponent(fifo));
      return {
        asset: { status: asset.status, body: await asset.text() },
        text: await call('plugin:fs|read_text_file', { path: fifo }),
        open: await call('plugin:fs|open', { path: fifo, options: { read: true } }),
        stat: await call('plugin:fs|stat', { path: fifo }),
      };`, [fifo]);
    assert.deepEqual(answers.asset, { status: 403, body: `cannot read ${fifo}: No such device (os error 19)` });
    assert.deepEqual(answers.text, { status: 400, body: `failed to open ${fifo}: No such device (os error 19)` });
    assert.deepEqual(answers.open, { status: 400, body: `failed to open ${fifo}: No such device (os error 19)` });
    assert.equal(answers.stat.status, 200, 'the command thread still answers');
    assert.equal(answers.stat.body.isFile, false);
  });
});
