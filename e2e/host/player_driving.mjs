// Driving the player page in the real host: starting a host on a profile, adding a library folder
// through the sidebar and the GTK chooser, and clicking a library row.
import { execFile } from 'node:child_process';
import { resolve } from 'node:path';
import { promisify } from 'node:util';

import { Driver } from './webdriver.mjs';
import { waitForWindow } from './x11.mjs';

const run = promisify(execFile);
export const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');

export async function startHost(profile) {
  const driver = await Driver.start({ env: profile.env });
  try {
    const session = await driver.session(binary);
    await session.setScriptTimeout(300_000);
    return { driver, session, async stop() { await session.close(); driver.stop(); } };
  } catch (error) {
    driver.stop();
    throw error;
  }
}

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** Polls `script` (a sync function body) until it answers something truthy. */
export async function waitFor(session, script, args = [], ms = 30_000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await session.execute(script, args);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for: ${script}`);
    await sleep(100);
  }
}

/** The sidebar's "Add Folder" button, then the GTK chooser driven with xdotool. */
export async function addFolderThroughChooser(session, folder) {
  await waitFor(session, `return document.querySelector('[aria-label="Add Folder"]') !== null;`);
  await session.execute(`document.querySelector('[aria-label="Add Folder"]').click();`);
  const chooser = await waitForWindow('Pilih Folder Media', 15_000);
  await run('xdotool', ['windowfocus', '--sync', chooser]);
  await run('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
  await run('xdotool', ['type', '--delay', '5', folder]);
  await run('xdotool', ['key', 'Return']);
}

export const ROW = `document.querySelector('[data-path="' + CSS.escape(arguments[0]) + '"]')`;

export async function waitForRow(session, path) {
  await waitFor(session, `return ${ROW} !== null;`, [path]);
}

/**
 * Waits until the page's saved library record (IndexedDB) lists `path`: the record is written a
 * moment after the row shows, and a page left before that restores without it.
 */
export async function waitForSavedLibrary(session, path) {
  await waitFor(session, `
    if (!window.__savedLibrary) {
      window.__savedLibrary = { text: '' };
      const open = indexedDB.open('tavelo_db');
      open.onsuccess = () => {
        const db = open.result;
        try {
          const read = db.transaction('library').objectStore('library').get('tl_library_blueprint');
          read.onsuccess = () => { window.__savedLibrary = { text: JSON.stringify(read.result ?? null), done: true }; db.close(); };
          read.onerror = () => { window.__savedLibrary = { text: '', done: true }; db.close(); };
        } catch {
          window.__savedLibrary = { text: '', done: true };
          db.close();
        }
      };
      open.onerror = () => { window.__savedLibrary = { text: '', done: true }; };
    }
    const saved = window.__savedLibrary;
    if (saved.done) delete window.__savedLibrary;
    return saved.done && saved.text.includes(JSON.stringify(arguments[0]).slice(1, -1));`, [path]);
}

/** The player page reloaded with an empty watch history, so no run resumes where an earlier one stopped. */
export async function freshPlayerPage(session, path) {
  await waitForSavedLibrary(session, path);
  await session.navigate('tavelo://localhost/');
  await waitForRow(session, path);
  await session.execute(`localStorage.removeItem('tl_history');`);
  await session.navigate('tavelo://localhost/');
  await waitForRow(session, path);
}

/** Clicks the row of `path` and waits until the video element plays past 0.3 s. */
export async function playRow(session, path) {
  await waitForRow(session, path);
  await session.execute(`${ROW}.click();`, [path]);
  return waitFor(session, `
    const video = document.querySelector('#plrWrap video');
    return video && !video.paused && video.currentTime > 0.3 && { src: video.src, time: video.currentTime };`);
}

/** Moves the HUD's timeline to `seconds` as a drag of the slider does. */
export const scrubTo = (session, seconds) => session.execute(`
  const slider = document.getElementById('timelineScrubber');
  slider.value = String(arguments[0]);
  slider.dispatchEvent(new Event('input', { bubbles: true }));`, [seconds]);

/** Waits until the element has its metadata and no seek in flight, so a seek now is not overridden. */
export const settled = (session) => waitFor(session, `
  const video = document.querySelector('#plrWrap video');
  return video.readyState >= 1 && !video.seeking;`);

/** The element's time once a seek to `target` has landed (within 4 s after it), else its time after 10 s. */
export async function seekedTime(session, target) {
  const landed = await waitFor(session, `
    const video = document.querySelector('#plrWrap video');
    const time = video.currentTime;
    return !video.seeking && time >= arguments[0] && time < arguments[0] + 4 && { time };`, [target], 10_000)
    .catch(() => null);
  return landed ? landed.time : session.execute(`return document.querySelector('#plrWrap video').currentTime;`);
}
