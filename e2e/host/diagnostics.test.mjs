// Graphics diagnostics in the real tavelo-player under Xvfb: the settings dialog names the adapter
// the native query reports, and never the assumed RTX card when the query names none.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { after, before, test } from 'node:test';

import { Driver } from './webdriver.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');

let driver;
let session;

before(async () => {
  driver = await Driver.start();
  session = await driver.session(binary);
  await session.setScriptTimeout(30_000);
});

after(async () => {
  await session?.close();
  driver?.stop();
});

test('the settings dialog shows the adapter of the native query', async () => {
  const result = await session.run(`
    const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
    const response = await fetch('ipc://localhost/get_native_gpu_hardware', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
    const native = await response.json();
    let button = null;
    for (let i = 0; i < 100 && !button; i++) {
      button = document.querySelector('button[aria-label="Buka Pengaturan"]');
      if (!button) await sleep(100);
    }
    button.click();
    let shown = null;
    for (let i = 0; i < 100; i++) {
      const term = [...document.querySelectorAll('dt')].find((dt) => dt.textContent.trim() === 'GPU Terdeteksi');
      shown = term?.nextElementSibling?.textContent.trim() ?? null;
      if (shown && shown !== 'Inspecting GPU...') break;
      await sleep(100);
    }
    return { native: native.renderer, shown };
  `);
  if (result.native && result.native !== 'Standard GPU') assert.equal(result.shown, result.native);
  else {
    assert.ok(result.shown && result.shown !== 'Inspecting GPU...', `an adapter is shown (${result.shown})`);
    assert.notEqual(result.shown, 'NVIDIA GeForce RTX (Hardware Direct)');
  }
});
