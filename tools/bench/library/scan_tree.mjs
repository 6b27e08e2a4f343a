// The benchmark's media tree: 200 series x 10 season folders x 10 episodes (20,000 files in
// 2,000 folders, plus the 200 series folders), and the outside reference: a plain recursive
// walk in node that lists every folder and asks each file's status, as the library does.
import { mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// TAVELO_BENCH_SERIES makes a smaller tree for a quick look (the figures above are for 200).
export const SERIES = Number(process.env.TAVELO_BENCH_SERIES ?? 200);
export const SEASONS = 10;
export const EPISODES = 10;
export const FILES = SERIES * SEASONS * EPISODES;

/** Relative paths of every file of the tree. */
export function treePaths() {
  const paths = [];
  for (let series = 1; series <= SERIES; series++) {
    for (let season = 1; season <= SEASONS; season++) {
      for (let episode = 1; episode <= EPISODES; episode++) {
        paths.push(`Series ${series}/Season ${season}/Series ${series} S${season}E${episode}.mkv`);
      }
    }
  }
  return paths;
}

export function writeTree(root) {
  for (const path of treePaths()) {
    mkdirSync(join(root, path, '..'), { recursive: true });
    writeFileSync(join(root, path), '');
  }
}

function walk(folder, found) {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) walk(path, found);
    else found.push(statSync(path).size);
  }
}

/** Milliseconds of the best of three plain walks (the first also warms the page cache). */
export function referenceWalkMs(root) {
  let best = Infinity;
  for (let run = 0; run < 3; run++) {
    const start = performance.now();
    const found = [];
    walk(root, found);
    best = Math.min(best, performance.now() - start);
    if (found.length !== FILES) throw new Error(`the walk found ${found.length} files`);
  }
  return best;
}

/**
 * Runs in the page: clicks the sidebar's add-folder action and answers the milliseconds until
 * the first row shows and until the media tab counts every file.
 */
export async function timeAddFolder(files) {
  const media = () => document.querySelector('[role="tab"]').textContent;
  const start = performance.now();
  document.querySelector('[aria-label="Add Folder"]').click();
  let firstRowsMs = null;
  for (;;) {
    if (firstRowsMs === null && document.querySelector('.tl-library-row')) firstRowsMs = performance.now() - start;
    if (media().includes(`(${files})`)) break;
    await new Promise((done) => setTimeout(done, 20));
  }
  return { firstRowsMs, doneMs: performance.now() - start };
}

export function report(label, { firstRowsMs, doneMs }, referenceMs) {
  const perSecond = FILES / (doneMs / 1000);
  console.log(
    `[bench library] ${label}: ${FILES} files in ${(doneMs / 1000).toFixed(2)} s (${perSecond.toFixed(0)} files/s), ` +
      `first rows after ${firstRowsMs.toFixed(0)} ms; node walk ${referenceMs.toFixed(0)} ms; ratio scan/walk ${(doneMs / referenceMs).toFixed(1)}`
  );
}
