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
 * the first row shows and until the media tab counts every file. With `folder` the clock starts
 * when the sidebar lists that folder (the chooser has answered), so the time a chooser stays
 * open is not counted. `longestBlockMs` is the longest time the page's event loop gave no turn to
 * a 5 ms timer, from the start to the end.
 */
export async function timeAddFolder(files, folder = null) {
  const media = () => document.querySelector('[role="tab"]').textContent;
  const listed = () => [...document.querySelectorAll('[data-testid="folder-list"] li span')].some((span) => span.title === folder);
  let start = performance.now();
  let longestBlockMs = 0;
  let beat = performance.now();
  const heartbeat = setInterval(() => {
    const now = performance.now();
    longestBlockMs = Math.max(longestBlockMs, now - beat - 5);
    beat = now;
  }, 5);
  document.querySelector('[aria-label="Add Folder"]').click();
  if (folder !== null) {
    while (!listed()) await new Promise((done) => setTimeout(done, 2));
    start = performance.now();
    longestBlockMs = 0;
  }
  let firstRowsMs = null;
  for (;;) {
    if (firstRowsMs === null && document.querySelector('.tl-library-row')) firstRowsMs = performance.now() - start;
    if (media().includes(`(${files})`)) break;
    await new Promise((done) => setTimeout(done, 2));
  }
  const doneMs = performance.now() - start;
  clearInterval(heartbeat);
  return { firstRowsMs, doneMs, longestBlockMs };
}

/**
 * Runs in the page of the desktop host: walks `root` as the library's scan does (up to eight
 * `plugin:fs|read_dirs_with_status` calls over the page channel in flight, the waiting folders
 * shared out over them, at most 16 a call) without adding anything, and answers the milliseconds,
 * the files found and the calls made: the host's and the channel's share of a scan. With
 * `perCall` 1 it lists one folder a call.
 */
export async function timeChannelWalk(root, perCall = 16) {
  const call = async (paths) => {
    const answer = await window.__TAVELO_CHANNEL__.invoke('plugin:fs|read_dirs_with_status', JSON.stringify({ paths }));
    if (answer.status !== 200) throw new Error(`listing ${paths[0]} and on answered ${answer.status}: ${answer.body}`);
    return JSON.parse(answer.body);
  };
  const start = performance.now();
  let files = 0;
  let calls = 0;
  const waiting = [root];
  let running = 0;
  await new Promise((done, fail) => {
    const next = () => {
      while (running < 8 && waiting.length > 0) {
        const share = Math.min(perCall, Math.ceil(waiting.length / (8 - running)));
        const folders = waiting.splice(waiting.length - share);
        running++;
        calls++;
        call(folders).then((listings) => {
          listings.forEach((listing, at) => {
            if (!listing.entries) throw new Error(`listing ${folders[at]} failed: ${listing.error}`);
            for (const entry of listing.entries) {
              if (entry.isDirectory) waiting.push(folders[at] + '/' + entry.name);
              else files++;
            }
          });
          running--;
          if (running === 0 && waiting.length === 0) done();
          else next();
        }).catch(fail);
      }
    };
    next();
  });
  return { ms: performance.now() - start, files, calls };
}

/**
 * Runs in the page: sends a window focus (the desktop page rescans its folders on focus) and
 * answers the milliseconds until the media tab counts `files`, and the longest time the event
 * loop gave no turn to a 5 ms timer from the focus until `settleMs` after that (the rescan saves
 * the library after it has shown it). Without `focus` it times the idle page the same way: the
 * reference for what the machine's own load does to the timers.
 */
export async function timeFocusRescan(files, settleMs, focus = true) {
  const media = () => document.querySelector('[role="tab"]').textContent;
  let longestBlockMs = 0;
  let beat = performance.now();
  const heartbeat = setInterval(() => {
    const now = performance.now();
    longestBlockMs = Math.max(longestBlockMs, now - beat - 5);
    beat = now;
  }, 5);
  const start = performance.now();
  if (focus) window.dispatchEvent(new Event('focus'));
  while (!media().includes(`(${files})`)) await new Promise((done) => setTimeout(done, 2));
  const doneMs = performance.now() - start;
  await new Promise((done) => setTimeout(done, settleMs));
  clearInterval(heartbeat);
  return { doneMs, longestBlockMs };
}

export function report(label, { firstRowsMs, doneMs, longestBlockMs }, referenceMs, goalRatio) {
  const perSecond = FILES / (doneMs / 1000);
  console.log(
    `[bench library] ${label}: ${FILES} files in ${(doneMs / 1000).toFixed(2)} s (${perSecond.toFixed(0)} files/s), ` +
      `first rows after ${firstRowsMs.toFixed(0)} ms (goal 200), longest block ${longestBlockMs.toFixed(0)} ms; ` +
      `node walk ${referenceMs.toFixed(0)} ms; ratio scan/walk ${(doneMs / referenceMs).toFixed(1)} (goal ${goalRatio})`
  );
}
