// The playback component through the host's byte channel, beside the same component on the website:
// time from `src` to the first drawn frame of a 1080p H.264 AVI, and a seek to 90 % of a ~700 MB AVI
// to the next drawn frame. In the host the page reads the file through the proxy file (native range
// reads over the page channel); on the website (headless Chromium) through the picked File. AVI is a legacy
// container, so the host's player gives it to the component. Medians of ROUNDS runs.
import { execFileSync } from 'node:child_process';
import { rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { CHROMIUM_FLAGS, launchBrowser, serveSite } from '../../web/browser.mjs';
import { addFolderThroughChooser, freshPlayerPage, ROW, startHost, waitForRow } from '../player_driving.mjs';
import { benchProfile, median, ms, warm } from './bench_support.mjs';

const ROUNDS = Number(process.env.TAVELO_BENCH_ROUNDS ?? 3);
const FF = ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y'];
const ff = (args) => execFileSync('ffmpeg', [...FF, ...args]);
const X264 = ['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '60'];

function makeMedia(folder) {
  const start = join(folder, 'start 1080p.avi');
  ff(['-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=30:duration=10', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=10',
    ...X264, '-c:a', 'libmp3lame', start]);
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
  return { start, big };
}

// Page-side helpers: `src` time is the component's loadstart (caught in the capture phase, since
// media events do not bubble); a frame is drawn once the renderer counts one presented.
const HELPERS = `
  const drawn = (v) => v.player?.videoRenderer?.getFrameStats().presented ?? 0;
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const firstFrameAfterSrc = (find) => new Promise((resolve) => {
    let t0 = 0;
    document.addEventListener('loadstart', (event) => { if (event.target.localName === 'vexi-player') t0 = performance.now(); }, { capture: true, once: true });
    const poll = async () => {
      const v = find();
      while (!(t0 > 0 && v() && drawn(v()) > 0)) await frame();
      resolve(performance.now() - t0);
    };
    poll();
  });
  const seekToNextFrame = async (v, fraction, seek) => {
    const target = v.duration * fraction;
    const t0 = performance.now();
    seek(target);
    while ((v.player?.videoRenderer?.getLastPresentedTime() ?? -1) < target - 0.1) await frame();
    return performance.now() - t0;
  };`;

const COMPONENT = `document.querySelector('#plrWrap vexi-player')`;
const SEEK_BY_SLIDER = `(time) => {
  const slider = document.getElementById('timelineScrubber');
  slider.value = String(time);
  slider.dispatchEvent(new Event('input', { bubbles: true }));
}`;

async function hostStart(session, path) {
  await freshPlayerPage(session, path);
  return session.run(`${HELPERS}
    const done = firstFrameAfterSrc(() => () => ${COMPONENT});
    ${ROW.replace('arguments[0]', 'args[0]')}.click();
    return done;`, [path]);
}

async function hostSeek(session, path) {
  await freshPlayerPage(session, path);
  return session.run(`${HELPERS}
    const done = firstFrameAfterSrc(() => () => ${COMPONENT});
    ${ROW.replace('arguments[0]', 'args[0]')}.click();
    await done;
    const v = ${COMPONENT};
    while (!(v.duration > 0)) await frame();
    return seekToNextFrame(v, 0.9, ${SEEK_BY_SLIDER});`, [path]);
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

/** On the website: `src` to the first drawn frame, or with `seek` a seek to 90 % after it. */
async function websiteRun(browser, origin, path, seek) {
  const page = await websitePage(browser, origin, path);
  const ms = await page.evaluate(`(async () => { ${HELPERS}
    const v = document.getElementById('v');
    const done = firstFrameAfterSrc(() => () => v);
    v.src = document.getElementById('pick').files[0];
    v.play().catch(() => undefined);
    const first = await done;
    if (!${seek}) return first;
    while (!(v.duration > 0)) await frame();
    return seekToNextFrame(v, 0.9, (time) => { v.currentTime = time; }); })()`);
  await page.close();
  return ms;
}

const { profile, folder } = benchProfile();
let host;
let browser;
let site;
try {
  console.log('[component-host-bench] making the media (1080p AVI, ~700 MB AVI)...');
  const media = makeMedia(folder);
  for (const path of Object.values(media)) warm(path);

  const runs = { hostStart: [], hostSeek: [], webStart: [], webSeek: [] };
  host = await startHost(profile);
  await addFolderThroughChooser(host.session, folder);
  await waitForRow(host.session, media.big);
  for (let round = 0; round < ROUNDS; round++) {
    runs.hostStart.push(await hostStart(host.session, media.start));
    runs.hostSeek.push(await hostSeek(host.session, media.big));
  }
  await host.stop();
  host = null;

  site = await serveSite({ extra: { '/__bench__/': ['text/html; charset=utf-8', PAGE] } });
  browser = await launchBrowser({
    args: [...CHROMIUM_FLAGS, '--autoplay-policy=no-user-gesture-required', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  for (let round = 0; round < ROUNDS; round++) {
    runs.webStart.push(await websiteRun(browser, site.origin, media.start, false));
    runs.webSeek.push(await websiteRun(browser, site.origin, media.big, true));
  }
  const m = Object.fromEntries(Object.entries(runs).map(([key, values]) => [key, median(values)]));
  const bigMb = (statSync(media.big).size / 1e6).toFixed(0);
  console.log(`[component-host-bench] src to first drawn frame, 1080p H.264 AVI: host (proxy file) ${ms(m.hostStart)} | website (File) ${ms(m.webStart)} | ratio ${(m.hostStart / m.webStart).toFixed(2)}`);
  console.log(`[component-host-bench] seek to 90 % of ${bigMb} MB to next drawn frame: host (proxy file) ${ms(m.hostSeek)} | website (File) ${ms(m.webSeek)} | ratio ${(m.hostSeek / m.webSeek).toFixed(2)}`);
  console.log('[component-host-bench] the two sides differ in web engine too (WebKitGTK beside Chromium), not only in the byte channel');
} finally {
  await host?.stop();
  await browser?.close();
  await site?.close();
  rmSync(profile.root, { recursive: true, force: true });
}
