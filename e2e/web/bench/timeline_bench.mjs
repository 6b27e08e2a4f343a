// Timeline panel figures in headless Chromium: time from the `t` key to the first thumbnail and to
// all 16, frames dropped by playback while the strip fills against the same stretch of playback
// without it, and the page's memory after the panel closes against before `t`. Files come from
// `<input type=file>` (disk-backed, as a picked file is).
//   node timeline_bench.mjs <folder> <file>...
//   SITE_DIR               the built site to serve (web/build), e.g. a copy of another build to compare.
//   TIMELINE_BENCH_STEPS=1 prints, for every fill of the strip, the component's log lines, the
//                          page's long tasks, its frames held past 50 ms (with their longest
//                          scripts) and, while playing, the frames dropped (till 9.5 s after
//                          `t`), with their ms since `t`.
import { join } from 'node:path';
import { CHROMIUM_FLAGS, launchBrowser, serveSite, siteDir } from '../browser.mjs';

const [folder, ...files] = process.argv.slice(2);
const root = process.env.SITE_DIR || siteDir;
const showSteps = process.env.TIMELINE_BENCH_STEPS === '1';
const SCRIPT = '/vendor/vexi-player/element.slim.global.js';
const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">
<input type="file" id="pick">
<div style="width:1280px;height:720px"><vexi-player id="v" engine="wasm" sw="auto" wasmurl="/vendor/vexi-player/vexi.wasm" playsinline></vexi-player></div>
<script src="${SCRIPT}"></script></body></html>`;

// Cross-origin isolation lets the page measure all of its memory (wasm instances and buffers too).
const site = await serveSite({
  root,
  extra: { '/__bench__/': ['text/html; charset=utf-8', PAGE] },
  headers: () => ({ 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' }),
});
const browser = await launchBrowser({
  args: [...CHROMIUM_FLAGS, '--autoplay-policy=no-user-gesture-required', '--use-gl=angle', '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader', '--js-flags=--expose-gc', '--enable-blink-features=ForceEagerMeasureMemory'],
});

const line = (text) => console.log(`[bench timeline] ${text}`);

/** In the page: the component's log lines (info level and above) with their time, and long tasks, kept in `__benchSteps`. */
function recordSteps() {
  const steps = [];
  const note = (level) => (tag, message) => steps.push({ at: performance.now(), text: `${level} ${tag} ${message}` });
  globalThis.__benchSteps = steps;
  globalThis.__vexilog = { error: note('E'), warn: note('W'), info: note('I'), debug: note('D') };
  addEventListener('DOMContentLoaded', () => globalThis.Vexi?.setLogLevel(globalThis.Vexi.LogLevel.INFO));
  new PerformanceObserver((list) => {
    for (const task of list.getEntries()) steps.push({ at: task.startTime, text: `long task of ${task.duration.toFixed(0)} ms` });
  }).observe({ type: 'longtask', buffered: true });
  // Frames held past 50 ms, with the scripts that ran in them (their entry point and ms), longest
  // first; observed once the document exists (before it, Chromium reports none).
  addEventListener('DOMContentLoaded', () => new PerformanceObserver((list) => {
    for (const frame of list.getEntries()) {
      const scripts = [...frame.scripts].sort((a, b) => b.duration - a.duration).slice(0, 3)
        .map((script) => `${script.invoker || script.sourceFunctionName || '?'} ${script.duration.toFixed(0)} ms`);
      steps.push({ at: frame.startTime, text: `long frame of ${frame.duration.toFixed(0)} ms: ${scripts.join(', ') || 'no script'}` });
    }
  }).observe({ type: 'long-animation-frame', buffered: true }));
}

/** The steps of one fill since its `t`, without playback's own lines. */
function printSteps(label, fill) {
  if (!showSteps) return;
  line(`${label}: steps (ms since t)`);
  for (const step of fill.steps) console.log(`  ${step.at.toFixed(1).padStart(8)}  ${step.text}`);
}

async function measure(file, withStrip) {
  const page = await browser.context.newPage();
  if (showSteps) await page.addInitScript(recordSteps);
  await page.goto(`${site.origin}/__bench__/`);
  await page.waitForFunction(() => customElements.get('vexi-player'));
  await page.setInputFiles('#pick', join(folder, file));
  const result = await page.evaluate(async (withStrip) => {
    const v = document.getElementById('v');
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const memory = async () => {
      for (let i = 0; i < 3; i++) { globalThis.gc?.(); await sleep(100); }
      return crossOriginIsolated ? (await performance.measureUserAgentSpecificMemory()).bytes : NaN;
    };
    const cells = () => [...v.shadowRoot.querySelectorAll('.timeline-thumb')];
    const press = () => v.dispatchEvent(new KeyboardEvent('keydown', { key: 't', cancelable: true }));
    /** With the steps shown: a step at each frame playback dropped, until `until` (ms of the page's clock). */
    const noteDrops = async (until) => {
      let dropped = v.player.videoRenderer.getFrameStats().dropped;
      while (globalThis.__benchSteps && performance.now() < until) {
        const now = v.player.videoRenderer.getFrameStats().dropped;
        if (now > dropped) globalThis.__benchSteps.push({ at: performance.now(), text: `dropped ${now - dropped} (${now} in all)` });
        dropped = now;
        await frame();
      }
    };
    /** ms from t to the first shown thumbnail and to the end of the strip (20 s at most); the steps till `stepsUntil` ms after t. */
    const fill = async (stepsUntil = 0) => {
      const t0 = performance.now();
      const drops = noteDrops(t0 + stepsUntil);
      press();
      let first = NaN;
      while (performance.now() - t0 < 20_000) {
        if (Number.isNaN(first) && cells().some((c) => c.classList.contains('shown'))) first = performance.now() - t0;
        const busy = v.shadowRoot.querySelector('.timeline-strip').hasAttribute('aria-busy');
        if (cells().length > 0 && !busy && cells().every((c) => !c.classList.contains('pending'))) break;
        await frame();
      }
      const all = performance.now() - t0;
      await drops;
      const steps = (globalThis.__benchSteps ?? []).splice(0).filter((step) => step.at >= t0 - 1)
        .filter((step) => !/\[vexi:(Pump|VideoRenderer|Renderer|Controller|Seeker|Clock|Audio)/.test(step.text))
        .sort((a, b) => a.at - b.at).map((step) => ({ at: step.at - t0, text: step.text }));
      return { first, all, steps, count: cells().length, shown: cells().filter((c) => c.classList.contains('shown')).length };
    };
    v.muted = true;
    v.src = document.getElementById('pick').files[0];
    while (!((v.player?.videoRenderer?.getFrameStats().presented ?? 0) > 0)) await frame();
    // Presented frames counted through the presentation hook: the renderer's own count starts again
    // whenever its presentation loop restarts (a seek, buffering), so two readings of it cannot be subtracted.
    const renderer = v.player.videoRenderer;
    let presented = 0;
    const shown = renderer.onFramePresented;
    renderer.onFramePresented = (time) => { presented++; shown?.(time); };
    const stats = () => ({ presented, dropped: renderer.getFrameStats().dropped });
    await sleep(3_000); // the preload of the file's head settles
    // Paused: the strip's own speed, and the memory before t and after the panel closed.
    const before = await memory();
    const paused = await fill();
    press();
    await sleep(500);
    const after = await memory();
    // Playing: the frames of 10 s of playback from 5 s on, with the strip filling from its start
    // (a fresh page without it gives the same stretch alone).
    await v.play();
    await sleep(5_000);
    const a = stats();
    const t1 = performance.now();
    const playing = withStrip ? await fill(9_500) : null;
    await sleep(Math.max(0, 10_000 - (performance.now() - t1)));
    const b = stats();
    const software = v.player.isSoftwareDecoding();
    v.pause();
    return { paused, playing, before, after, software, duration: v.duration, dropped: b.dropped - a.dropped, presented: b.presented - a.presented };
  }, withStrip);
  await page.close();
  return result;
}

for (const file of files) {
  const r = await measure(file, true);
  const alone = await measure(file, false);
  const mb = (bytes) => (bytes / 1e6).toFixed(1);
  const rate = (x) => `${x.dropped} dropped of ${x.dropped + x.presented} frames (${((x.dropped / Math.max(1, x.dropped + x.presented)) * 100).toFixed(1)} %)`;
  const strip = (f) => `first thumbnail ${f.first.toFixed(0)} ms after t (ratio to the 300 ms goal ${(f.first / 300).toFixed(2)}), ${f.shown} of ${f.count} in ${f.all.toFixed(0)} ms (ratio to the 2,000 ms goal ${(f.all / 2000).toFixed(2)})`;
  line(`${file} (${r.duration.toFixed(0)} s), paused: ${strip(r.paused)}`);
  printSteps(`${file}, paused`, r.paused);
  line(`${file}, playing: ${strip(r.playing)}`);
  printSteps(`${file}, playing`, r.playing);
  line(`${file}: 10 s of playback (${r.software ? 'software' : 'WebCodecs'}) with the strip filling ${rate(r)}, the same 10 s without it ${rate(alone)}, dropped ratio ${(Math.max(1, r.dropped) / Math.max(1, alone.dropped)).toFixed(2)} (goal <= 1)`);
  line(`${file}: page memory before t ${mb(r.before)} MB, after the panel closed ${mb(r.after)} MB, difference ${r.after >= r.before ? '+' : ''}${mb(r.after - r.before)} MB (goal within 10 MB)`);
}

await browser.close();
await site.close();
