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
  const pickerAnswersTree = `window.showDirectoryPicker = async () =>
    (await navigator.storage.getDirectory()).getDirectoryHandle('Bench Tree');`;
  const page = await browser.context.newPage();
  await page.addInitScript(pickerAnswersTree);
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
  // What the browser's folder interface costs: the same tree walked with `entries()` and nothing
  // else, one folder after another (as the page's scan walks) and eight folders at once.
  const walks = await page.evaluate(async () => {
    const root = await (await navigator.storage.getDirectory()).getDirectoryHandle('Bench Tree');
    const serial = async (folder) => {
      let files = 0;
      for await (const [, child] of folder.entries()) files += child.kind === 'file' ? 1 : await serial(child);
      return files;
    };
    let start = performance.now();
    const serialFiles = await serial(root);
    const serialMs = performance.now() - start;
    start = performance.now();
    let parallelFiles = 0;
    const waiting = [root];
    const worker = async () => {
      while (waiting.length > 0) {
        const folder = waiting.pop();
        for await (const [, child] of folder.entries()) {
          if (child.kind === 'file') parallelFiles++;
          else waiting.push(child);
        }
      }
    };
    // Workers that find the stack empty while others still list come back for more.
    while (waiting.length > 0) await Promise.all(Array.from({ length: 8 }, worker));
    return { serialMs, serialFiles, parallelMs: performance.now() - start, parallelFiles };
  });
  console.log(
    `[bench library] website folder interface alone: entries() walk ${walks.serialMs.toFixed(0)} ms one folder at a time ` +
      `(ratio ${(walks.serialMs / referenceMs).toFixed(1)}), ${walks.parallelMs.toFixed(0)} ms eight at a time ` +
      `(ratio ${(walks.parallelMs / referenceMs).toFixed(1)}); ${walks.serialFiles}/${walks.parallelFiles} files`
  );
  // The add in a page of its own: after the walks in the same page it showed a block of 0.5-1.3 s
  // (the walks' 40,000 handles collected, by every sign), in a fresh page about 60 ms.
  await page.close();
  const addPage = await browser.context.newPage();
  await addPage.addInitScript(pickerAnswersTree);
  await addPage.goto(`${site.origin}/`);
  await addPage.waitForSelector('[aria-label="Add Folder"]');
  await addPage.waitForFunction(() => !document.getElementById('tl-initial-loader'));
  const timing = await addPage.evaluate(timeAddFolder, FILES);
  report('website (origin-private folder)', timing, referenceMs, 10);
} finally {
  await browser.close();
  await site.close();
}
