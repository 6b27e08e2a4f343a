// The playback component through the host's byte channel, beside the same component on the website:
// time from `src` to the first drawn frame of a 1080p H.264 AVI, and a seek to 90 % of a ~700 MB AVI
// to the next drawn frame. In the host the page reads the file through the proxy file (native range
// reads over the page channel); on the website (headless Chromium) through the picked File. AVI is a legacy
// container, so the host's player gives it to the component. Medians of ROUNDS runs.
//
// The start is then split by what differs between the two sides, each part a ratio:
//   - the engine's first load: the first start of a fresh page against a second one in it;
//   - the player page: a row click in the host against a bare component of the website's size
//     given the same proxy file;
//   - the byte channel: the proxy file against a File of the same bytes already in page memory;
//   - the web engine: the in-memory start in the host (WebKitGTK) against the same on the website
//     (Chromium).
// with the component's steps (its log lines) at their ms since `src`, medians per side. The seek is
// split the same way (the player page's slider, the byte channel, the web engine; the website only
// with the picked File), with its steps
// (the flush, the engine's seek, reading to the key frame and decoding to the target, the first
// draw there) at their ms since the seek was asked. The website
// runs twice: on a page without isolation headers (the single-thread engine, as in earlier
// figures) and on one served with the site's isolation headers (the threaded engine, as the
// published site and the host run).
// Environment: TAVELO_BENCH_ROUNDS (3); COMPONENT_BENCH_STEPS=1 prints every run's steps in full.
import { copyFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';

import { CHROMIUM_FLAGS, launchBrowser, serveSite } from '../../web/browser.mjs';
import { addFolderThroughChooser, freshPlayerPage, ROW, startHost, waitForRow } from '../player_driving.mjs';
import { benchProfile, median, ms, warm } from './bench_support.mjs';
import { SEEK_MARKS, STEP_MARKS, medianSteps, stepLines } from './component_steps.mjs';

const ROUNDS = Number(process.env.TAVELO_BENCH_ROUNDS ?? 3);
const SHOW_STEPS = process.env.COMPONENT_BENCH_STEPS === '1';
const FF = ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y'];
const ff = (args) => execFileSync('ffmpeg', [...FF, ...args]);
const X264 = ['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '60'];

function makeMedia(folder) {
  const start = join(folder, 'start 1080p.avi');
  ff(['-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=30:duration=10', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=10',
    ...X264, '-c:a', 'libmp3lame', start]);
  // The same bytes under a second name: the page's second start, with the engine already loaded.
  const again = join(folder, 'start again 1080p.avi');
  copyFileSync(start, again);
  // ~700 MB: a 40 s, 35 Mb/s piece repeated four times without re-encoding.
  const piece = join(folder, '.piece.avi');
  ff(['-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=30:duration=40', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=40',
    ...X264, '-b:v', '35M', '-maxrate', '35M', '-bufsize', '70M', '-x264-params', 'nal-hrd=cbr', '-c:a', 'libmp3lame', piece]);
  const list = join(folder, '.list.txt');
  writeFileSync(list, `file '${piece}'\n`.repeat(4));
  const big = join(folder, 'seek 700 MB.avi');
  ff(['-f', 'concat', '-safe', '0', '-i', list, '-c', 'copy', big]);
  rmSync(piece);
  rmSync(list);
  return { start, again, big };
}

// Page-side helpers. The component's log lines are kept with their time in `__benchSteps`; `src`
// time is the component's loadstart (caught in the capture phase, since media events do not
// bubble); a frame is drawn once the renderer counts one presented. `startOn` sets `src` itself
// and answers the ms to the first drawn frame with the steps since `src`.
const HELPERS = `
  if (!globalThis.__benchSteps) {
    globalThis.__benchSteps = [];
    const note = (level) => (tag, message) => globalThis.__benchSteps.push({ at: performance.now(), text: level + ' ' + tag + ' ' + message });
    globalThis.__vexilog = { error: note('E'), warn: note('W'), info: note('I'), debug: note('D') };
  }
  const drawn = (v) => v.player?.videoRenderer?.getFrameStats().presented ?? 0;
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const stepsSince = (t0) => globalThis.__benchSteps.splice(0).map((s) => ({ at: s.at - t0, text: s.text }));
  const firstFrameAfterSrc = (find) => new Promise((resolve, reject) => {
    let t0 = 0;
    document.addEventListener('loadstart', (event) => { if (event.target.localName === 'vexi-player') { t0 = performance.now(); globalThis.__benchSteps.length = 0; } }, { capture: true, once: true });
    const poll = async () => {
      const v = find();
      const deadline = performance.now() + 60000;
      while (!(t0 > 0 && v() && drawn(v()) > 0)) {
        if (performance.now() > deadline) {
          const last = stepsSince(t0).slice(-30).map((s) => s.at.toFixed(0) + ' ' + s.text).join('\\n');
          reject(new Error((t0 > 0 ? 'no frame drawn within 60 s of src' : 'no loadstart within 60 s') + ', last steps:\\n' + last));
          return;
        }
        await frame();
      }
      resolve({ ms: performance.now() - t0, steps: stepsSince(t0) });
    };
    poll();
  });
  const startOn = async (v, file) => {
    const done = firstFrameAfterSrc(() => () => v);
    v.src = file;
    v.play().catch(() => undefined);
    return done;
  };
  // The same bytes as a File in page memory, read in slices of at most 16 MiB.
  const inMemory = async (file) => {
    const parts = [];
    for (let at = 0; at < file.size; at += 16 << 20) parts.push(await file.slice(at, Math.min(file.size, at + (16 << 20))).arrayBuffer());
    return new File(parts, file.name, { type: file.type, lastModified: file.lastModified });
  };
  // A seek right after the first drawn frame: the ms to the next frame drawn at the target, with the
  // steps since the seek was asked.
  const seekToNextFrame = async (v, fraction, seek) => {
    while (!(v.duration > 0)) await frame();
    const target = v.duration * fraction;
    globalThis.__benchSteps.length = 0;
    const t0 = performance.now();
    seek(target);
    while ((v.player?.videoRenderer?.getLastPresentedTime() ?? -1) < target - 0.1) await frame();
    return { ms: performance.now() - t0, steps: stepsSince(t0) };
  };
  const seekOn = (v) => (time) => { v.currentTime = time; };`;

const COMPONENT = `document.querySelector('#plrWrap vexi-player')`;
// Whether the page can share memory with workers: the threaded engine build runs there.
const SHARED_MEMORY = `typeof SharedArrayBuffer === 'function'`;
const SEEK_BY_SLIDER = `(time) => {
  const slider = document.getElementById('timelineScrubber');
  slider.value = String(time);
  slider.dispatchEvent(new Event('input', { bubbles: true }));
}`;
// A component of the website page's size and attributes, over the player page.
const BARE = `(() => {
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;left:0;top:0;width:960px;height:540px;z-index:2147483647';
  const v = document.createElement('vexi-player');
  for (const [name, value] of [['engine', 'wasm'], ['sw', 'auto'], ['wasmurl', '/vendor/vexi-player/vexi.wasm'], ['playsinline', '']]) v.setAttribute(name, value);
  box.append(v);
  document.body.append(box);
  return v;
})()`;

/**
 * A user looks at the page a moment before the first start: both sides wait this long after their
 * page shows the medium (the website's element, and the host page's preparation of the engine for a
 * library holding legacy containers, may use it).
 */
const USER_PAUSE_MS = 1000;
const userPause = () => new Promise((resolve) => setTimeout(resolve, USER_PAUSE_MS));

/**
 * In one fresh player page: a row click (the engine's first load), a second row click (same bytes,
 * engine loaded), then that row's proxy file on a bare component and the same bytes from memory.
 */
async function hostStarts(session, media) {
  await freshPlayerPage(session, media.start);
  await waitForRow(session, media.again);
  await userPause();
  return session.run(`${HELPERS}
    const row = (path) => document.querySelector('[data-path="' + CSS.escape(path) + '"]');
    const clickStart = async (path) => {
      const done = firstFrameAfterSrc(() => () => ${COMPONENT});
      row(path).click();
      return done;
    };
    const appCold = await clickStart(args[0]);
    const appWarm = await clickStart(args[1]);
    const app = ${COMPONENT};
    const proxy = app.src;
    app.pause();
    app.src = '';
    await new Promise((r) => setTimeout(r, 500));
    const bare = ${BARE};
    const bareProxy = await startOn(bare, proxy);
    const memory = await inMemory(proxy);
    const bareMemory = await startOn(bare, memory);
    bare.src = '';
    return { appCold, appWarm, bareProxy, bareMemory, proxyIsFile: proxy instanceof File, shared: ${SHARED_MEMORY} };`, [media.start, media.again]);
}

/**
 * In one fresh player page, each a seek to 90 % right after the first drawn frame: a row click and
 * the slider, that row's proxy file on a bare component, and the same bytes as a File in memory.
 */
async function hostSeeks(session, path) {
  await freshPlayerPage(session, path);
  return session.run(`${HELPERS}
    const done = firstFrameAfterSrc(() => () => ${COMPONENT});
    ${ROW.replace('arguments[0]', 'args[0]')}.click();
    await done;
    const app = ${COMPONENT};
    const appSeek = await seekToNextFrame(app, 0.9, ${SEEK_BY_SLIDER});
    const proxy = app.src;
    app.pause();
    app.src = '';
    await new Promise((r) => setTimeout(r, 500));
    const bare = ${BARE};
    await startOn(bare, proxy);
    const bareProxy = await seekToNextFrame(bare, 0.9, seekOn(bare));
    const memory = await inMemory(proxy);
    await startOn(bare, memory);
    const bareMemory = await seekToNextFrame(bare, 0.9, seekOn(bare));
    bare.src = '';
    return { appSeek, bareProxy, bareMemory };`, [path]);
}

const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">
<input type="file" id="pick">
<div style="width:960px;height:540px"><vexi-player id="v" engine="wasm" sw="auto" wasmurl="/vendor/vexi-player/vexi.wasm" playsinline></vexi-player></div>
<script src="/vendor/vexi-player/element.slim.global.js"></script></body></html>`;

async function websitePage(browser, origin, path) {
  const page = await browser.context.newPage();
  await page.goto(`${origin}/__bench__/`);
  await page.waitForFunction(() => customElements.get('vexi-player'));
  await page.setInputFiles('#pick', path);
  return page;
}

/** In one fresh website page: the picked File (the engine's first load), again, then from memory. */
async function websiteStarts(browser, origin, path) {
  const page = await websitePage(browser, origin, path);
  await userPause();
  const runs = await page.evaluate(`(async () => { ${HELPERS}
    const v = document.getElementById('v');
    const picked = document.getElementById('pick').files[0];
    const fileCold = await startOn(v, picked);
    const fileWarm = await startOn(v, picked);
    const fileMemory = await startOn(v, await inMemory(picked));
    v.src = '';
    return { fileCold, fileWarm, fileMemory, shared: ${SHARED_MEMORY} }; })()`);
  await page.close();
  return runs;
}

/**
 * On the website: a seek to 90 % after the first drawn frame of the picked File. (Headless
 * Chromium refuses to read a File of the large file's bytes built in page memory: "file handle
 * revoked", its blob storage's limit.)
 */
async function websiteSeeks(browser, origin, path) {
  const page = await websitePage(browser, origin, path);
  const runs = await page.evaluate(`(async () => { ${HELPERS}
    const v = document.getElementById('v');
    await startOn(v, document.getElementById('pick').files[0]);
    const file = await seekToNextFrame(v, 0.9, seekOn(v));
    v.src = '';
    return { file }; })()`);
  await page.close();
  return runs;
}

const ISOLATION = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };
const line = (text) => console.log(`[component-host-bench] ${text}`);
const ratio = (a, b) => (a / b).toFixed(2);

const { profile, folder } = benchProfile();
let host;
let browser;
let site;
let isolatedSite;
try {
  line('making the media (1080p AVI and a copy, ~700 MB AVI)...');
  const media = makeMedia(folder);
  for (const path of Object.values(media)) warm(path);

  const starts = { host: [], web: [], isolated: [] };
  const seeks = { host: [], web: [] };
  host = await startHost(profile);
  await addFolderThroughChooser(host.session, folder);
  await waitForRow(host.session, media.big);
  for (let round = 0; round < ROUNDS; round++) {
    const run = await hostStarts(host.session, media);
    if (!run.proxyIsFile) throw new Error('the player page did not hand the component a File');
    starts.host.push(run);
    line(`host round ${round + 1}: ${Object.entries(run).filter(([, v]) => typeof v === 'object').map(([k, v]) => `${k} ${v.ms.toFixed(0)} ms`).join(', ')}`);
  }
  // The seeks after every start: each holds a copy of the large file in page memory for a while.
  for (let round = 0; round < ROUNDS; round++) {
    const seek = await hostSeeks(host.session, media.big);
    seeks.host.push(seek);
    line(`host round ${round + 1}: seek ${Object.entries(seek).map(([k, v]) => `${k} ${v.ms.toFixed(0)} ms`).join(', ')}`);
  }
  await host.stop();
  host = null;

  const extra = { '/__bench__/': ['text/html; charset=utf-8', PAGE] };
  site = await serveSite({ extra });
  isolatedSite = await serveSite({ extra, headers: () => ISOLATION });
  browser = await launchBrowser({
    args: [...CHROMIUM_FLAGS, '--autoplay-policy=no-user-gesture-required', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  for (let round = 0; round < ROUNDS; round++) {
    starts.web.push(await websiteStarts(browser, site.origin, media.start));
    starts.isolated.push(await websiteStarts(browser, isolatedSite.origin, media.start));
    seeks.web.push(await websiteSeeks(browser, site.origin, media.big));
  }
  const engineOf = (side) => `${side} ${starts[side].every((run) => run.shared) ? 'threaded' : 'single-thread'} engine`;

  const m = (side, key) => median(starts[side].map((run) => run[key].ms));
  const hostStart = m('host', 'appCold');
  const webStart = m('web', 'fileCold');
  const seekMs = (side, key) => median(seeks[side].map((run) => run[key].ms));
  const hostSeekMs = seekMs('host', 'appSeek');
  const webSeekMs = seekMs('web', 'file');
  const bigMb = (statSync(media.big).size / 1e6).toFixed(0);
  const isolatedStart = m('isolated', 'fileCold');
  line(`src to first drawn frame, 1080p H.264 AVI: host (proxy file) ${ms(hostStart)} | website (File) ${ms(webStart)} | ratio ${ratio(hostStart, webStart)} (goal <= 1.10)`);
  line(`  the same with the site's isolation headers: website ${ms(isolatedStart)} | ratio ${ratio(hostStart, isolatedStart)}; engines: ${['host', 'web', 'isolated'].map(engineOf).join(', ')}`);
  line(`seek to 90 % of ${bigMb} MB to next drawn frame: host (proxy file) ${ms(hostSeekMs)} | website (File) ${ms(webSeekMs)} | ratio ${ratio(hostSeekMs, webSeekMs)} (goal <= 1.10)`);

  line(`the start split (medians of ${ROUNDS}; each a ratio of two starts):`);
  const rows = [
    ['engine first load, host: first start / second start', m('host', 'appCold'), m('host', 'appWarm')],
    ['engine first load, website: first start / second start', m('web', 'fileCold'), m('web', 'fileWarm')],
    ['player page, host: row click / bare component, same proxy file', m('host', 'appWarm'), m('host', 'bareProxy')],
    ['byte channel, host: proxy file / same bytes in memory', m('host', 'bareProxy'), m('host', 'bareMemory')],
    ['website picked File / same bytes in memory', m('web', 'fileWarm'), m('web', 'fileMemory')],
    ['web engine: host in memory / website in memory', m('host', 'bareMemory'), m('web', 'fileMemory')],
    ['web engine, same engine build: host in memory / isolated website in memory', m('host', 'bareMemory'), m('isolated', 'fileMemory')],
  ];
  for (const [label, a, b] of rows) line(`  ${label}: ${ms(a)} / ${ms(b)} = ${ratio(a, b)}`);

  // Per pair, the medians of each mark on the two sides.
  const stepTable = (runs, pairs, marks) => {
    for (const [label, hostKey, webSide, webKey] of pairs) {
      const hostSteps = medianSteps(runs.host.map((run) => run[hostKey]), marks);
      const webSteps = medianSteps(runs[webSide].map((run) => run[webKey]), marks);
      line(`  ${label}:`);
      for (const mark of marks) {
        const a = hostSteps[mark.label];
        const b = webSteps[mark.label];
        if (a === undefined && b === undefined) continue;
        const text = (value) => (value === undefined ? '    -   ' : ms(value));
        line(`    ${mark.label.padEnd(24)} ${text(a)} / ${text(b)}${a !== undefined && b !== undefined ? `  ${ratio(a, b)}` : ''}`);
      }
    }
  };
  line('component steps, ms since src (median; host / website, ratio):');
  stepTable(starts, [['first start', 'appCold', 'web', 'fileCold'], ['in memory', 'bareMemory', 'web', 'fileMemory'],
    ['in memory, isolated website', 'bareMemory', 'isolated', 'fileMemory']], STEP_MARKS);

  line(`the seek split (medians of ${ROUNDS}; each a ratio of two seeks):`);
  const seekRows = [
    ['player page, host: slider / bare component, same proxy file', seekMs('host', 'appSeek'), seekMs('host', 'bareProxy')],
    ['byte channel, host: proxy file / same bytes in memory', seekMs('host', 'bareProxy'), seekMs('host', 'bareMemory')],
    ['web engine: host in memory / website picked File', seekMs('host', 'bareMemory'), seekMs('web', 'file')],
    ['host bare component, proxy file / website picked File', seekMs('host', 'bareProxy'), seekMs('web', 'file')],
  ];
  for (const [label, a, b] of seekRows) line(`  ${label}: ${ms(a)} / ${ms(b)} = ${ratio(a, b)}`);
  line('seek steps, ms since the seek was asked (median; host / website, ratio):');
  stepTable(seeks, [['slider, proxy file / picked File', 'appSeek', 'web', 'file'], ['bare component, proxy file / picked File', 'bareProxy', 'web', 'file'],
    ['in memory / picked File', 'bareMemory', 'web', 'file']], SEEK_MARKS);
  if (SHOW_STEPS) {
    for (const [side, runs] of [...Object.entries(starts), ...Object.entries(seeks).map(([side, one]) => [`${side} seek`, one])]) {
      runs.forEach((run, round) => {
        for (const [key, start] of Object.entries(run)) {
          if (typeof start !== 'object') continue;
          line(`${side} round ${round + 1}, ${key} (${start.ms.toFixed(0)} ms), steps since src:`);
          for (const text of stepLines(start.steps)) console.log(text);
        }
      });
    }
  }
} finally {
  await host?.stop();
  await browser?.close();
  await site?.close();
  await isolatedSite?.close();
  rmSync(profile.root, { recursive: true, force: true, maxRetries: 10 });
}
