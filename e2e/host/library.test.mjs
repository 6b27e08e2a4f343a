// The media library in the real host: the sidebar's add-folder action opens the GTK folder
// chooser (driven with xdotool), the fixture folder's media show in the sidebar, they are still
// there after a restart of the host, and a file deleted outside the player leaves the list at
// the next focus rescan.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { Driver } from './webdriver.mjs';
import { waitForWindow, windowsTitled } from './x11.mjs';
import { makeFixtureFolder, makeMp4 } from './fixtures.mjs';

const run = promisify(execFile);
const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');

// A profile of its own (site data, so the saved library starts empty) and GTK settings with
// recent files off, so the chooser opens where a typed path navigates. The driver hands its
// environment to the host.
const profile = mkdtempSync(join(tmpdir(), 'tavelo-library-profile-'));
mkdirSync(join(profile, 'config', 'gtk-3.0'), { recursive: true });
writeFileSync(join(profile, 'config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-recent-files-enabled=false\n');
process.env.XDG_CONFIG_HOME = join(profile, 'config');
process.env.XDG_DATA_HOME = join(profile, 'data');

let driver;
let session;
let folder;

// The rows' order follows the engine's locale (names by its collator), so paths compare as sets.
const rowPaths = async () =>
  (await session.execute(`return [...document.querySelectorAll('.tl-library-row')].map((row) => row.dataset.path);`)).sort();

async function waitForRows(expected, ms = 15_000) {
  const deadline = Date.now() + ms;
  let paths;
  for (;;) {
    paths = await rowPaths();
    if (JSON.stringify(paths) === JSON.stringify(expected)) return;
    if (Date.now() > deadline) assert.deepEqual(paths, expected);
    await new Promise((done) => setTimeout(done, 100));
  }
}

async function chooserStaysOpen(ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if ((await windowsTitled('Pilih Folder Media')).length === 0) return false;
    await new Promise((done) => setTimeout(done, 100));
  }
  return true;
}

async function startHost() {
  session = await driver.session(binary);
  await session.setScriptTimeout(30_000);
  await session.run(`
    while (!document.querySelector('[aria-label="Add Folder"]')) await new Promise((done) => setTimeout(done, 50));`);
}

before(async () => {
  folder = makeFixtureFolder();
  const clip = makeMp4(folder);
  mkdirSync(join(folder, 'Season 2'));
  mkdirSync(join(folder, '.cache'));
  copyFileSync(clip, join(folder, 'Show - 02.mkv'));
  copyFileSync(clip, join(folder, 'Season 2', 'Show - 10.mp4'));
  copyFileSync(clip, join(folder, '.hidden.mp4'));
  copyFileSync(clip, join(folder, '.cache', 'cached.mp4'));
  writeFileSync(join(folder, 'Show - 02.srt'), '1\n00:00:01,000 --> 00:00:02,000\nHalo\n');
  writeFileSync(join(folder, 'notes.txt'), 'not media');
  driver = await Driver.start();
  await startHost();
});

after(async () => {
  await session?.close();
  driver?.stop();
  rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
  rmSync(folder, { recursive: true, force: true, maxRetries: 10 });
});

test('a folder picked in the native chooser lists its media, survives a restart and follows the disk', async () => {
  await session.execute(`document.querySelector('[aria-label="Add Folder"]').click();`);
  const chooser = await waitForWindow('Pilih Folder Media', 15_000);
  await run('xdotool', ['windowfocus', '--sync', chooser]);
  await run('xdotool', ['key', 'ctrl+l']);
  await run('xdotool', ['type', '--delay', '5', folder]);
  // Return opens the typed folder; for a folder with sub-folders a second Return picks it. The
  // wait is long enough for a loaded machine, and the second key goes only to a chooser that is
  // still there: sent to the main window it would press the focused "Add Folder" button again.
  await run('xdotool', ['key', 'Return']);
  if (await chooserStaysOpen(5_000)) {
    await run('xdotool', ['windowfocus', '--sync', chooser]);
    await run('xdotool', ['key', 'Return']);
  }

  const expected = [
    join(folder, 'Season 2', 'Show - 10.mp4'),
    join(folder, 'Show - 02.mkv'),
    join(folder, 'clip with spaces & signs #1.mp4')
  ].sort();
  await waitForRows(expected);
  const library = await session.execute(`return {
    folders: [...document.querySelectorAll('[data-testid="folder-list"] li span')].map((name) => name.title),
    tab: [...document.querySelectorAll('[role="tab"]')].map((tab) => tab.textContent.trim())
  };`);
  assert.deepEqual(library.folders, [folder]);
  assert.deepEqual(library.tab, ['Media (3)', 'Riwayat (0)', 'Sampah (0)']);

  // A click on a row makes it the active medium.
  await session.execute(`document.querySelector('.tl-library-row[data-path="' + CSS.escape(arguments[0]) + '"]').click();`, [expected[1]]);
  assert.equal(await session.execute(`return document.querySelector('.tl-library-row[aria-current="true"]')?.dataset.path;`), expected[1]);

  await session.close();
  await startHost();
  await waitForRows(expected);

  unlinkSync(expected[0]);
  await session.execute(`window.dispatchEvent(new Event('focus'));`);
  await waitForRows([expected[1], expected[2]]);
});
