// The desktop road: the real host adds the tree through the sidebar's add-folder action, the GTK
// folder chooser answered with xdotool (the clock starts when the sidebar lists the folder, so
// the chooser's own time is left out), timed to the first rows and to the full list; then a
// window focus rescans the unchanged library twice, and once more with one file taken away (so
// its end shows), timed with the longest stretch the page gave no turn to its timers. With the
// argument `desktop-add` only the walk of 16 folders a call and the add run.
import { mkdirSync, mkdtempSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { Driver } from '../../../e2e/host/webdriver.mjs';
import { waitForWindow, windowsTitled } from '../../../e2e/host/x11.mjs';
import { FILES, referenceWalkMs, report, timeAddFolder, timeChannelWalk, timeFocusRescan, treePaths, writeTree } from './scan_tree.mjs';

const run = promisify(execFile);
const addOnly = process.argv[2] === 'desktop-add';
const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');
const work = mkdtempSync(join(tmpdir(), 'tavelo-library-bench-'));
// Site data of its own (an empty library) and recent files off, so the chooser opens where a
// typed path navigates.
process.env.XDG_DATA_HOME = join(work, 'data');
process.env.XDG_CONFIG_HOME = join(work, 'config');
mkdirSync(join(work, 'config', 'gtk-3.0'), { recursive: true });
writeFileSync(join(work, 'config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-recent-files-enabled=false\n');
const root = join(work, 'tree');
writeTree(root);
const referenceMs = referenceWalkMs(root);

async function chooseFolder(path) {
  const chooser = await waitForWindow('Pilih Folder Media', 30_000);
  await run('xdotool', ['windowfocus', '--sync', chooser]);
  await run('xdotool', ['key', 'ctrl+l']);
  await run('xdotool', ['type', '--delay', '5', path]);
  // Return opens the typed folder; the chooser then completes the common start of its folders'
  // names in the location entry ("Series "), so Delete takes that away before a second Return
  // (only to a chooser still open) picks the folder itself.
  await run('xdotool', ['key', 'Return']);
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline && (await windowsTitled('Pilih Folder Media')).length > 0) {
    await new Promise((done) => setTimeout(done, 100));
  }
  if ((await windowsTitled('Pilih Folder Media')).length > 0) {
    await run('xdotool', ['windowfocus', '--sync', chooser]);
    await run('xdotool', ['key', 'Delete']);
    await new Promise((done) => setTimeout(done, 500));
    await run('xdotool', ['key', 'Return']);
  }
}

const driver = await Driver.start();
try {
  const session = await driver.session(binary);
  await session.setScriptTimeout(600_000);
  await session.run(`
    while (!document.querySelector('[aria-label="Add Folder"]')) await new Promise((done) => setTimeout(done, 50));
    while (document.getElementById('tl-initial-loader')) await new Promise((done) => setTimeout(done, 50));`);
  for (const perCall of addOnly ? [16] : [1, 16]) {
    const walk = await session.run(`return (${timeChannelWalk.toString()})(...args);`, [root, perCall]);
    if (walk.files !== FILES) throw new Error(`the channel walk found ${walk.files} files`);
    console.log(
      `[bench library] desktop walk over the page channel (host and channel only), up to ${perCall} folder(s) a call: ` +
        `${walk.ms.toFixed(0)} ms in ${walk.calls} calls; node walk ${referenceMs.toFixed(0)} ms; ratio ${(walk.ms / referenceMs).toFixed(1)}`
    );
  }
  const added = session.run(`return (${timeAddFolder.toString()})(...args);`, [FILES, root]);
  await chooseFolder(root);
  report('desktop host (fs plug-in)', await added, referenceMs, 5);
  if (!addOnly) {
    // Let the add's own save finish before the rescans are timed. The unchanged library shows no
    // end of its rescan, so its timers are watched for a window longer than the rescan below takes.
    await new Promise((done) => setTimeout(done, 3000));
    const idle = await session.run(`return (${timeFocusRescan.toString()})(...args);`, [FILES, 8000, false]);
    console.log(`[bench library] desktop idle page (reference): longest block ${idle.longestBlockMs.toFixed(0)} ms in 8 s`);
    // The first rescan after the add reads the lists; the next takes over the index the first kept.
    for (const which of ['first', 'second']) {
      const unchanged = await session.run(`return (${timeFocusRescan.toString()})(...args);`, [FILES, 8000]);
      console.log(
        `[bench library] desktop focus rescan of the unchanged ${FILES} files (${which}): longest block ` +
          `${unchanged.longestBlockMs.toFixed(0)} ms in the 8 s after the focus (goal 50)`
      );
    }
    unlinkSync(join(root, treePaths()[FILES - 1]));
    const rescan = await session.run(`return (${timeFocusRescan.toString()})(...args);`, [FILES - 1, 3000]);
    console.log(
      `[bench library] desktop focus rescan of ${FILES} files, one of them gone: ${(rescan.doneMs / 1000).toFixed(2)} s, ` +
        `longest block ${rescan.longestBlockMs.toFixed(0)} ms`
    );
  }
  await session.close();
} finally {
  driver.stop();
  rmSync(work, { recursive: true, force: true });
}
