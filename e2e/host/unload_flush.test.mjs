// Closing the window lets the page write what it has queued: a setting and a resume point,
// queued through the page's own persistence but not yet written, are there after a restart.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';

import { makeFixtureFolder } from './fixtures.mjs';
import { Driver } from './webdriver.mjs';
import { askWindowToClose, waitForWindow, windowPid } from './x11.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');

// The page's persistence object, found among the modules the page has loaded: the one export
// with its four operations.
const FIND_PERSISTENCE = `
  const urls = [...document.querySelectorAll('script[src], link[rel=modulepreload]')].map((node) => node.src || node.href);
  let persistence;
  for (const url of urls) {
    for (const value of Object.values(await import(url))) {
      if (value && ['get', 'set', 'flush', 'stopWrites'].every((name) => typeof value[name] === 'function')) persistence = value;
    }
  }
  if (!persistence) throw new Error('the page persistence was not found');`;

const RESUME_POINT = { fileKey: '/media/film.mkv', path: '/media/film.mkv', position: 754, duration: 5400,
  watchedAt: 1765800000000, timestamp: 754, date: 1765800000000 };

let driver;
let data;

before(async () => {
  data = makeFixtureFolder();  // the profile (local storage) of both starts
  driver = await Driver.start({ env: { XDG_DATA_HOME: data, XDG_CONFIG_HOME: join(data, 'config') } });
});

after(() => driver?.stop());

test('a setting and a resume point queued before the window closes survive a restart', async () => {
  const first = await driver.session(binary);
  const queued = await first.run(`${FIND_PERSISTENCE}
    // Hold back the idle write-out, as when the window closes before the page was idle: no later
    // idle period comes (WebKitGTK has no requestIdleCallback; the page falls back on a 250 ms
    // timer), and a write-out scheduled before is let run first.
    window.requestIdleCallback = () => 0;
    await new Promise((resolve) => setTimeout(resolve, 600));
    persistence.flush();
    persistence.set('tl_spd', 1.5);
    persistence.set('tl_history', [args[0]]);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    return { spd: localStorage.getItem('tl_spd'), bare: (await fetch('tavelo://localhost')).status };`, [RESUME_POINT]);
  assert.deepEqual(queued, { spd: null, bare: 200 }, 'queued, not yet written; the bare origin serves the page');

  const window = await waitForWindow('Tavelo Player', 10_000);
  const host = await windowPid(window);
  await askWindowToClose(window);
  const deadline = Date.now() + 15_000;
  while (existsSync(`/proc/${host}`)) {
    assert.ok(Date.now() < deadline, 'the host ends once the window is closed');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await first.close();

  const second = await driver.session(binary);
  try {
    const stored = await second.run(`return { spd: localStorage.getItem('tl_spd'), history: localStorage.getItem('tl_history') };`);
    assert.equal(stored.spd, '1.5');
    assert.deepEqual(JSON.parse(stored.history), [RESUME_POINT]);
  } finally {
    await second.close();
  }
});
