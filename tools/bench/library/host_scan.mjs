// The desktop road: the real host adds the tree through the sidebar's add-folder action (the
// folder dialog's answer is given by the page's fetch, everything else goes to the host's
// fs plug-in), timed to the first rows and to the full list.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { Driver } from '../../../e2e/host/webdriver.mjs';
import { FILES, referenceWalkMs, report, timeAddFolder, writeTree } from './scan_tree.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');
const work = mkdtempSync(join(tmpdir(), 'tavelo-library-bench-'));
process.env.XDG_DATA_HOME = join(work, 'data');
const root = join(work, 'tree');
writeTree(root);
const referenceMs = referenceWalkMs(root);

const driver = await Driver.start();
try {
  const session = await driver.session(binary);
  await session.setScriptTimeout(600_000);
  const timing = await session.run(`
    const [root, files] = args;
    while (!document.querySelector('[aria-label="Add Folder"]')) await new Promise((done) => setTimeout(done, 50));
    const hostFetch = window.fetch.bind(window);
    window.fetch = (input, init) =>
      String(input) === 'ipc://localhost/' + encodeURIComponent('plugin:dialog|open')
        ? Promise.resolve(new Response(JSON.stringify(root), { headers: { 'Content-Type': 'application/json' } }))
        : hostFetch(input, init);
    return (${timeAddFolder.toString()})(files);`, [root, FILES]);
  report('desktop host (fs plug-in)', timing, referenceMs);
  await session.close();
} finally {
  driver.stop();
  rmSync(work, { recursive: true, force: true });
}
