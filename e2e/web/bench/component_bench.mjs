// Playback component figures in headless Chromium, each beside the browser's own <video> where one
// exists: time from `src` to the first drawn frame of a 1080p H.264 MP4; a seek to 90 % of a ~700 MB
// file to the next drawn frame; frames dropped over 60 s of 1080p30 H.264 through WebCodecs and of
// 720p H.264, VP9 and AV1 in software, each beside the same 60 s in <video>; the start of a ~2 GB MKV
// with an SRT track (left off, and made active at the start) beside the same MKV without it. The software runs are
// made twice: on a page that is not cross-origin isolated (the single-thread engine) and on an
// isolated one (the threaded engine). Files come from `<input type=file>` (disk-backed, as a picked
// file is).
//   node component_bench.mjs <folder with start.mp4, big.mp4, big.mkv, big_subs.mkv, play1080.mp4, play720.mp4, play720_vp9.webm, play720_av1.mkv>
// Environment:
//   COMPONENT_CASES  comma-separated case names, or their beginnings, to run alone (all when unset):
//                    start, seek, mkv-plain, mkv-subs-off, mkv-subs-on, mkv-subs-delayed, 1080, 1080-video, h264-single,
//                    h264-threads, h264-video, and the same three for vp9 and av1 ("h264" runs all
//                    three H.264 cases, "mkv" the three MKV ones);
//   COMPONENT_SECONDS  length of each dropped-frame run (60);
//   SITE_DIR         the built site to serve (web/build), e.g. a copy of another build to compare.
//   COMPONENT_BENCH_RUNS  fresh pages per start and seek figure (3);
//   COMPONENT_BENCH_STEPS=1  prints, for every component start and seek, the component's log lines and
//                    the page's long tasks with their ms since `src` (or since the seek).
import { join } from 'node:path';
import { CHROMIUM_FLAGS, launchBrowser, serveSite, siteDir } from '../browser.mjs';
import { caseSelected } from './component_cases.mjs';

const folder = process.argv[2];
const chosen = process.env.COMPONENT_CASES ?? '';
const run = (name) => caseSelected(chosen, name);
const SECONDS = Number(process.env.COMPONENT_SECONDS ?? 60);
const root = process.env.SITE_DIR || siteDir;
const runs = Math.max(1, Number(process.env.COMPONENT_BENCH_RUNS) || 3);
const showSteps = process.env.COMPONENT_BENCH_STEPS === '1';
const SCRIPT = '/vendor/vexi-player/element.slim.global.js';
const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">
<input type="file" id="pick">
<div style="width:960px;height:540px"><vexi-player id="v" engine="wasm" sw="auto" wasmurl="/vendor/vexi-player/vexi.wasm" playsinline></vexi-player></div>
<video id="n" muted playsinline style="width:960px;height:540px"></video>
<script src="${SCRIPT}"></script>
<script>
// Animation frames from now on: how many, the longest gap between two, and how many gaps were over 50 ms.
window.watchAnimationFrames = () => {
  let last = 0, ticks = 0, longestGap = 0, longGaps = 0, on = true;
  const tick = (t) => {
    if (!on) return;
    if (last) { const gap = t - last; longestGap = Math.max(longestGap, gap); if (gap > 50) longGaps++; }
    last = t; ticks++;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return { stop: () => { on = false; return { ticks, longestGap, longGaps }; } };
};
</script></body></html>`;

const extra = { '/__bench__/': ['text/html; charset=utf-8', PAGE] };
const site = await serveSite({ root, extra });
const ISOLATION = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };
const isolatedSite = await serveSite({ root, extra, headers: () => ISOLATION });
const browser = await launchBrowser({
  args: [...CHROMIUM_FLAGS, '--autoplay-policy=no-user-gesture-required', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
});

async function freshPage(file, server = site) {
  const page = await browser.context.newPage();
  if (showSteps) await page.addInitScript(recordSteps);
  await page.goto(`${server.origin}/__bench__/`);
  await page.waitForFunction(() => customElements.get('vexi-player'));
  await page.setInputFiles('#pick', join(folder, file));
  return page;
}

/** In the page: the component's log lines with their time, kept in `__benchSteps`. */
function recordSteps() {
  const steps = [];
  const note = (level) => (tag, message) => steps.push({ at: performance.now(), text: `${level} ${tag} ${message}` });
  globalThis.__benchSteps = steps;
  globalThis.__vexilog = { error: note('E'), warn: note('W'), info: note('I'), debug: note('D') };
  // Tasks that held the page's thread for 50 ms or more, at their start.
  new PerformanceObserver((list) => {
    for (const task of list.getEntries()) steps.push({ at: task.startTime, text: `long task of ${task.duration.toFixed(0)} ms` });
  }).observe({ type: 'longtask', buffered: true });
}

/** The steps logged since `t0` (ms on the page's clock), one line each, then forgotten. */
async function printSteps(page, label, t0) {
  if (!showSteps) return;
  const steps = await page.evaluate(() => globalThis.__benchSteps.splice(0).sort((a, b) => a.at - b.at));
  line(`${label}: steps (ms since ${label.includes('seek') ? 'the seek' : '`src`'})`);
  for (const step of steps) console.log(`  ${(step.at - t0).toFixed(1).padStart(8)}  ${step.text}`);
}

/** ms from `src` to the first frame the component's renderer presented. */
const componentFirstFrame = () => new Promise((resolve) => {
  const v = document.getElementById('v');
  const file = document.getElementById('pick').files[0];
  const t0 = performance.now();
  globalThis.__benchT0 = t0;
  v.src = file;
  const poll = () => {
    if ((v.player?.videoRenderer?.getFrameStats().presented ?? 0) > 0) resolve(performance.now() - t0);
    else requestAnimationFrame(poll);
  };
  requestAnimationFrame(poll);
});

/** ms from `src` to the first frame the <video> element painted. */
const videoFirstFrame = () => new Promise((resolve, reject) => {
  const n = document.getElementById('n');
  const file = document.getElementById('pick').files[0];
  const t0 = performance.now();
  n.onerror = () => reject(new Error(`video element: ${n.error?.message ?? n.error?.code}`));
  n.requestVideoFrameCallback(() => resolve(performance.now() - t0));
  n.src = URL.createObjectURL(file);
});

/** The median of `runs` figures of `measure`, each run's figure printed when there are several. */
async function medianOf(label, measure) {
  const times = [];
  for (let i = 0; i < runs; i++) times.push(await measure(i));
  if (runs > 1) line(`${label}, each run: ${times.map((t) => t.toFixed(0)).join(', ')} ms`);
  return middle(times);
}

/** The median of a list of figures. */
const middle = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function median(label, file, fn) {
  return medianOf(`${label} start`, (i) => componentStart(file, fn, label === 'component' ? `start run ${i + 1}` : ''));
}

/** One fresh page's ms from `src` to its first frame by `fn`; with a `label`, the steps are printed under it. */
async function componentStart(file, fn, label, server = site) {
  const page = await freshPage(file, server);
  const ms = await page.evaluate(fn);
  if (label) await printSteps(page, `${label} (${ms.toFixed(0)} ms)`, await page.evaluate(() => globalThis.__benchT0));
  await page.close();
  return ms;
}

function line(text) {
  console.log(`[bench component] ${text}`);
}

// 1. Start.
if (run('start')) {
  const startComponent = await median('component', 'start.mp4', componentFirstFrame);
  let startVideo = NaN;
  try {
    startVideo = await median('video', 'start.mp4', videoFirstFrame);
  } catch (error) {
    line(`<video> cannot play the 1080p H.264 file here: ${error.message}`);
  }
  line(`src to first drawn frame, 1080p H.264 MP4 (median of ${runs}): component ${startComponent.toFixed(0)} ms, <video> ${startVideo.toFixed(0)} ms, ratio ${(startComponent / startVideo).toFixed(2)} (goal <= 1.5)`);
}

// 2. Seek to 90 % of the large file.
async function seekComponent() {
  const page = await freshPage('big.mp4');
  await page.evaluate(componentFirstFrame);
  await printSteps(page, 'seek page start', await page.evaluate(() => globalThis.__benchT0));
  const ms = await page.evaluate(() => new Promise((resolve) => {
    const v = document.getElementById('v');
    const t0 = performance.now();
    globalThis.__benchT0 = t0;
    v.currentTime = v.duration * 0.9;
    const poll = () => {
      if (v.player.videoRenderer.getLastPresentedTime() >= v.duration * 0.9 - 0.1) resolve(performance.now() - t0);
      else requestAnimationFrame(poll);
    };
    requestAnimationFrame(poll);
  }));
  await printSteps(page, `seek (${ms.toFixed(0)} ms)`, await page.evaluate(() => globalThis.__benchT0));
  await page.close();
  return ms;
}
async function seekVideo() {
  const page = await freshPage('big.mp4');
  await page.evaluate(videoFirstFrame);
  const ms = await page.evaluate(() => new Promise((resolve) => {
    const n = document.getElementById('n');
    const t0 = performance.now();
    n.requestVideoFrameCallback(() => resolve(performance.now() - t0));
    n.currentTime = n.duration * 0.9;
  }));
  await page.close();
  return ms;
}
if (run('seek')) {
  const seekC = await medianOf('component seek', seekComponent);
  let seekV = NaN;
  try {
    seekV = await medianOf('<video> seek', seekVideo);
  } catch (error) {
    line(`<video> seek not measured: ${error.message}`);
  }
  line(`seek to 90 % of a ${process.env.BIG_MB ?? '~700'} MB file to the next drawn frame (median of ${runs}): component ${seekC.toFixed(0)} ms, <video> ${seekV.toFixed(0)} ms, ratio ${(seekC / seekV).toFixed(2)}`);
}

// 3. The start of the ~2 GB MKV with a subtitle track beside the same file without it: the track left
// off (the element's default), and active from the start (the element restores a remembered subtitle
// language) without and with a subtitle delay, one page of each in turn so that the load of the
// machine falls on all alike. With the track active the first cue (0-1.5 s) must be on the overlay
// at the first frame or soon after.
/** ms from `src` to the first presented frame, and to the first cue on the overlay (null: none within 3 s after). */
const componentFirstFrameAndCue = (delay) => new Promise((resolve, reject) => {
  const v = document.getElementById('v');
  if (delay) v.setAttribute('subtitledelay', String(delay));
  const captions = v.shadowRoot.querySelector('.captions');
  const file = document.getElementById('pick').files[0];
  const t0 = performance.now();
  globalThis.__benchT0 = t0;
  let frame = null;
  v.src = file;
  const poll = () => {
    const now = performance.now() - t0;
    if (frame === null && (v.player?.videoRenderer?.getFrameStats().presented ?? 0) > 0) frame = now;
    const cue = captions.textContent.trim() !== '' ? now : null;
    if (frame !== null && (cue !== null || now > frame + 3000)) {
      if (!v.player.getActiveSubtitleTrack()) reject(new Error('no subtitle track became active'));
      else resolve({ frame, cue, text: captions.textContent.trim() });
    } else requestAnimationFrame(poll);
  };
  requestAnimationFrame(poll);
});
// [case, what it plays, file, the subtitle delay with the track active (none: the track stays off)]
const MKV_CASES = [
  ['mkv-plain', 'without a subtitle track', 'big.mkv'],
  ['mkv-subs-off', 'with an SRT track left off', 'big_subs.mkv'],
  ['mkv-subs-on', 'with the SRT track active from the start', 'big_subs.mkv', 0],
  ['mkv-subs-delayed', 'active with a subtitle delay of -0.5 s', 'big_subs.mkv', -0.5],
].filter(([name]) => run(name));
if (MKV_CASES.length) {
  // Pages of this origin find a remembered English subtitle language in the element's settings file.
  const remembering = await serveSite({ root, extra: { ...extra, '/__blank__/': ['text/html', '<!doctype html><title>blank</title>'] } });
  const setup = await browser.context.newPage();
  await setup.goto(`${remembering.origin}/__blank__/`);
  await setup.evaluate(async () => {
    const file = await (await navigator.storage.getDirectory()).getFileHandle('vexi_settings.json', { create: true });
    const writable = await file.createWritable();
    await writable.write(JSON.stringify({ subtitleLang: 'eng' }));
    await writable.close();
  });
  await setup.close();
  const times = new Map(MKV_CASES.map(([name]) => [name, []]));
  const cues = new Map();
  for (let i = 0; i < runs; i++) {
    for (const [name, , file, delay] of MKV_CASES) {
      const label = `${name} run ${i + 1}`;
      if (delay === undefined) {
        times.get(name).push(await componentStart(file, componentFirstFrame, label));
        continue;
      }
      const page = await freshPage(file, remembering);
      const shown = await page.evaluate(componentFirstFrameAndCue, delay);
      await printSteps(page, `${label} (${shown.frame.toFixed(0)} ms)`, await page.evaluate(() => globalThis.__benchT0));
      await page.close();
      times.get(name).push(shown.frame);
      const after = shown.cue - shown.frame;
      if (!cues.has(name)) cues.set(name, []);
      cues.get(name).push(shown.cue === null ? 'none within 3 s' : `"${shown.text}" ${Math.abs(after).toFixed(0)} ms ${after < 0 ? 'before' : 'after'}`);
    }
  }
  const plain = times.has('mkv-plain') ? middle(times.get('mkv-plain')) : NaN;
  const parts = MKV_CASES.map(([name, what]) => {
    const ms = middle(times.get(name));
    if (runs > 1) line(`MKV ${what}, each run: ${times.get(name).map((t) => t.toFixed(0)).join(', ')} ms`);
    return `${what} ${ms.toFixed(0)} ms${name === 'mkv-plain' ? '' : ` (ratio ${(ms / plain).toFixed(2)}, goal <= 1.10)`}`;
  });
  line(`src to first drawn frame, ${process.env.MKV_MB ?? '~2000'} MB MKV (median of ${runs}): ${parts.join('; ')}`);
  for (const [name, shown] of cues) line(`${name}: the first cue on the overlay beside the first frame: ${shown.join(', ')}`);
  await remembering.close();
}

// 4. Dropped frames over 60 s (COMPONENT_SECONDS).
async function dropped(file, software, isolated = false) {
  const page = await freshPage(file, isolated ? isolatedSite : site);
  if (software) await page.evaluate(() => document.getElementById('v').setAttribute('sw', ''));
  await page.evaluate(componentFirstFrame);
  const stats = await page.evaluate(async (seconds) => {
    const v = document.getElementById('v');
    // Counted from the play on through the presentation hook: the renderer's own presented count
    // starts again at every seek and every restart of its presentation loop (buffering), so a
    // difference of two readings of it can come out negative.
    const renderer = v.player.videoRenderer;
    let presented = 0;
    const shown = renderer.onFramePresented;
    renderer.onFramePresented = (time) => { presented++; shown?.(time); };
    const droppedBefore = renderer.getFrameStats().dropped;
    const from = v.currentTime;
    const gaps = window.watchAnimationFrames();
    await v.play();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    return { presented, dropped: renderer.getFrameStats().dropped - droppedBefore, software: v.player.isSoftwareDecoding(),
      time: v.currentTime, span: v.currentTime - from, ...gaps.stop() };
  }, SECONDS);
  await page.close();
  return stats;
}
/** The same 60 s in the browser's own <video>, from its playback quality counters. */
async function droppedVideo(file) {
  const page = await freshPage(file);
  const stats = await page.evaluate(async (seconds) => {
    const n = document.getElementById('n');
    n.src = URL.createObjectURL(document.getElementById('pick').files[0]);
    await n.play();
    const before = n.getVideoPlaybackQuality();
    const from = n.currentTime;
    const gaps = window.watchAnimationFrames();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const q = n.getVideoPlaybackQuality();
    const dropped = q.droppedVideoFrames - before.droppedVideoFrames;
    return { presented: q.totalVideoFrames - before.totalVideoFrames - dropped, dropped, time: n.currentTime, span: n.currentTime - from, ...gaps.stop() };
  }, SECONDS).catch((error) => ({ error: error.message }));
  await page.close();
  return stats;
}
// The media are 30 frames per second: a span played in full shows span x 30 frames.
const framesLine = (label, s) => `${label}: ${s.dropped} dropped of ${s.presented + s.dropped} frames, dropped ratio ${(s.dropped / Math.max(1, s.presented + s.dropped)).toFixed(3)}, `
  + `${s.presented} shown of ${Math.round(s.span * 30)} in the ${s.span.toFixed(1)} s played (to ${s.time.toFixed(1)} s), `
  + `animation frames ${s.ticks}, longest gap ${s.longestGap.toFixed(0)} ms, ${s.longGaps} over 50 ms`;
const videoLine = (s) => (s.error ? `<video> not measured: ${s.error}` : framesLine('<video>', s));
{
  const parts = [];
  if (run('1080')) {
    const hw = await dropped('play1080.mp4', false);
    parts.push(`${framesLine(`component (${hw.software ? 'software' : 'WebCodecs'})`, hw)} (goal 0)`);
  }
  if (run('1080-video')) parts.push(videoLine(await droppedVideo('play1080.mp4')));
  if (parts.length) line(`${SECONDS} s of 1080p30 H.264, ${parts.join('; ')}`);
}
for (const [codec, name, file] of [['H.264', 'h264', 'play720.mp4'], ['VP9', 'vp9', 'play720_vp9.webm'], ['AV1', 'av1', 'play720_av1.mkv']]) {
  const parts = [];
  if (run(`${name}-single`)) parts.push(framesLine('component in software, single-thread engine', await dropped(file, true, false)));
  if (run(`${name}-threads`)) parts.push(framesLine('threaded engine (isolated page)', await dropped(file, true, true)));
  if (parts.length) parts[parts.length - 1] += ' (goal 0)';
  if (run(`${name}-video`)) parts.push(videoLine(await droppedVideo(file)));
  if (parts.length) line(`${SECONDS} s of 720p30 ${codec}, ${parts.join('; ')}`);
}

await browser.close();
await site.close();
await isolatedSite.close();
