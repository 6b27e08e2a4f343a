// The website road: the built site in Chromium adds the same tree from an origin-private folder
// through the sidebar's add-folder action (the directory picker answers that folder), timed to
// the first rows and to the full list. The node walk of the tree on disk is the reference.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchBrowser, serveSite } from '../../../e2e/web/browser.mjs';
import { FILES, referenceWalkMs, report, timeAddFolder, treePaths, writeTree } from './scan_tree.mjs';

const work = mkdtempSync(join(tmpdir(), 'tavelo-library-bench-'));
writeTree(join(work, 'tree'));
const referenceMs = referenceWalkMs(join(work, 'tree'));
rmSync(work, { recursive: true, force: true });

const site = await serveSite({ extra: { '/__blank': ['text/html', '<!doctype html><title>blank</title>'] } });
const browser = await launchBrowser();
const made = performance.now();
try {
  const page = await browser.context.newPage();
  await page.addInitScript(`window.showDirectoryPicker = async () =>
    (await navigator.storage.getDirectory()).getDirectoryHandle('Bench Tree');`);
  await page.goto(`${site.origin}/__blank`);
  // Folders are made one by one, their files in parallel (one by one takes minutes).
  await page.evaluate(async (paths) => {
    const root = await (await navigator.storage.getDirectory()).getDirectoryHandle('Bench Tree', { create: true });
    const byFolder = new Map();
    for (const path of paths) {
      const cut = path.lastIndexOf('/');
      byFolder.set(path.slice(0, cut), [...(byFolder.get(path.slice(0, cut)) ?? []), path.slice(cut + 1)]);
    }
    for (const [folderPath, names] of byFolder) {
      let folder = root;
      for (const part of folderPath.split('/')) folder = await folder.getDirectoryHandle(part, { create: true });
      await Promise.all(names.map((name) => folder.getFileHandle(name, { create: true })));
    }
  }, treePaths());
  console.log(`[bench library] origin-private tree made in ${((performance.now() - made) / 1000).toFixed(1)} s`);
  await page.goto(`${site.origin}/`);
  await page.waitForSelector('[aria-label="Add Folder"]');
  await page.waitForFunction(() => !document.getElementById('tl-initial-loader'));
  const timing = await page.evaluate(timeAddFolder, FILES);
  report('website (origin-private folder)', timing, referenceMs, 10);
} finally {
  await browser.close();
  await site.close();
}
