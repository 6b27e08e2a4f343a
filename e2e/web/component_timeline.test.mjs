// The timeline panel in Chromium through the built page script: t shows a strip of thumbnails of
// the right key frames (the thumbnail worker's WebCodecs for H.264, the engine's software decoder
// for MPEG-4 Part 2), no browser frame left open on the page, a click on a thumbnail seeks there,
// and playback keeps its frames while the strip fills.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM_FLAGS, launchBrowser, serveSite, siteDir, waitInPage } from './browser.mjs';

const SCRIPT = '/vendor/vexi-player/element.slim.global.js';
const repoRoot = fileURLToPath(new URL('../../', import.meta.url));
const built = existsSync(join(siteDir, SCRIPT)) && existsSync(join(siteDir, 'vendor/vexi-player/vexi.wasm'));
const skip = !built && 'site or engine module not built';

// Counts every decoded frame (WebCodecs output and frames made in script) until it is closed.
const FRAME_LEDGER = `(() => {
  const open = new Set();
  window.__frames = { open };
  const close = VideoFrame.prototype.close;
  VideoFrame.prototype.close = function () { open.delete(this); return close.call(this); };
  const Native = VideoFrame;
  window.VideoFrame = class extends Native { constructor(...a) { super(...a); open.add(this); } };
  const Decoder = VideoDecoder;
  window.VideoDecoder = class extends Decoder {
    constructor(init) { super({ ...init, output: (frame) => { open.add(frame); init.output(frame); } }); }
  };
  // Key frames decoded by a worker's own decoder are counted by the jobs the page sends it.
  window.__workerDecodes = 0;
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message && message.job === 'decode') window.__workerDecodes++;
    return post.call(this, message, ...rest);
  };
})();`;

const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">
<div style="width:960px;height:540px"><vexi-player id="v" engine="wasm" sw="auto" wasmurl="/vendor/vexi-player/vexi.wasm" playsinline></vexi-player></div>
<script>${FRAME_LEDGER}</script><script src="${SCRIPT}"></script></body></html>`;

let site;
let browser;

before(async () => {
  if (!built) return;
  const fixtures = join(repoRoot, 'build', 'fixtures');
  execFileSync('bash', [join(repoRoot, 'tools/fixtures/make-media-fixtures.sh'), fixtures], { stdio: 'ignore' });
  const extra = { '/__timeline__/': ['text/html; charset=utf-8', PAGE] };
  for (const name of ['thumbs_h264.mp4', 'thumbs_mpeg4.mp4', 'h264_aac.mp4']) {
    extra[`/__fixtures__/${name}`] = ['application/octet-stream', readFileSync(join(fixtures, name))];
  }
  site = await serveSite({ extra });
  browser = await launchBrowser({
    args: [...CHROMIUM_FLAGS, '--autoplay-policy=no-user-gesture-required', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
});

after(async () => {
  await browser?.close();
  await site?.close();
});

async function open(name) {
  const tab = await browser.context.newPage();
  await tab.goto(`${site.origin}/__timeline__/`);
  await waitInPage(tab, () => customElements.get('vexi-player'));
  await tab.evaluate(async (name) => {
    const bytes = await (await fetch(`/__fixtures__/${name}`)).arrayBuffer();
    const v = document.getElementById('v');
    window.__events = [];
    for (const type of ['canplay', 'seeked', 'errordisplay']) v.addEventListener(type, () => window.__events.push(type));
    v.muted = true;
    v.src = new File([bytes], name, { lastModified: 1700000000000 });
  }, name);
  await waitInPage(tab, () => window.__events.includes('canplay') || window.__events.includes('errordisplay'), undefined, 30_000);
  await tab.focus('#v');
  return tab;
}

/** Every thumbnail of the strip once none is pending: its state and the frame index its picture draws. */
async function strip(tab) {
  await waitInPage(tab, () => {
    const root = document.getElementById('v').shadowRoot;
    const cells = root.querySelectorAll('.timeline-thumb');
    return cells.length > 0 && !root.querySelector('.timeline-strip').hasAttribute('aria-busy') &&
      [...cells].every((c) => !c.classList.contains('pending'));
  }, undefined, 20_000);
  return tab.evaluate(() => [...document.getElementById('v').shadowRoot.querySelectorAll('.timeline-thumb')].map((cell) => {
    const canvas = cell.querySelector('canvas');
    const copy = new OffscreenCanvas(128, 32).getContext('2d');
    copy.drawImage(canvas, 0, 0, 128, 32);
    let index = 0;
    for (let bit = 0; bit < 8; bit++) if (copy.getImageData(bit * 16 + 8, 16, 1, 1).data[1] > 128) index |= 1 << bit;
    return { shown: cell.classList.contains('shown'), time: cell.querySelector('.timeline-time').textContent, index, width: canvas.width };
  }));
}

for (const [name, decoder] of [['thumbs_h264.mp4', 'WebCodecs'], ['thumbs_mpeg4.mp4', 'software']]) {
  test(`${name}: t shows the strip of key frames (${decoder}); a click seeks; t closes it`, { skip }, async () => {
    const tab = await open(name);
    await tab.keyboard.press('t');
    const cells = await strip(tab);
    assert.equal(cells.length, 10);
    assert.deepEqual(cells.map((c) => c.time), ['00:00', '00:01', '00:02', '00:03', '00:04', '00:05', '00:06', '00:07', '00:08', '00:09']);
    assert.ok(cells.every((c) => c.shown && c.width === 128), JSON.stringify(cells));
    // Slot i shows the key frame at or before i + 0.5 s in decoding order (a key frame about each
    // second at 10 fps; with B-frames its picture may come two frames later).
    cells.forEach((c, i) => assert.ok(c.index <= i * 10 + 7 && c.index > i * 10 - 8, `slot ${i} shows frame ${c.index}`));
    if (decoder === 'WebCodecs') {
      assert.equal(cells.map((c) => c.index).join(), '0,10,20,30,40,50,60,70,80,90');
      assert.equal(await tab.evaluate(() => window.__workerDecodes), 10, 'the key frames went through the worker\'s WebCodecs');
    } else {
      // Only the first key frame goes to the worker before it answers that the browser does not take the codec.
      assert.ok((await tab.evaluate(() => window.__workerDecodes)) <= 1);
    }
    // No thumbnail frame stays open on the page (the renderer holds the picture on screen and the few
    // after it kept for the first play); a frame handed to the worker that makes it small is gone
    // from the page (its format is null).
    const held = await tab.evaluate(() => ({
      open: [...window.__frames.open].filter((f) => f.format !== null).length,
      queued: document.getElementById('v').player.videoRenderer.getQueueSize(),
    }));
    assert.ok(held.queued <= 8 && held.open <= 1 + held.queued, JSON.stringify(held));
    const active = () => tab.evaluate(() => [...document.getElementById('v').shadowRoot.querySelectorAll('.timeline-thumb')]
      .findIndex((c) => c.classList.contains('active')));
    assert.equal(await active(), 0);
    await tab.evaluate(() => { window.__events = []; document.getElementById('v').shadowRoot.querySelectorAll('.timeline-thumb')[6].click(); });
    await waitInPage(tab, () => window.__events.includes('seeked'), undefined, 15_000);
    assert.ok(Math.abs((await tab.evaluate(() => document.getElementById('v').currentTime)) - 6.5) < 0.2);
    assert.equal(await active(), 6);
    await tab.keyboard.press('t');
    assert.equal(await tab.evaluate(() => document.getElementById('v').shadowRoot.querySelector('.timeline-panel').hidden), true);
    await tab.close();
  });
}

test('playback goes on while the strip fills', { skip }, async () => {
  const tab = await open('h264_aac.mp4');
  await tab.keyboard.press('t');
  await tab.evaluate(() => document.getElementById('v').play());
  const start = await tab.evaluate(() => ({ time: document.getElementById('v').currentTime,
    presented: document.getElementById('v').player.videoRenderer.getFrameStats().presented }));
  await new Promise((done) => setTimeout(done, 3_000));
  const end = await tab.evaluate(() => {
    const v = document.getElementById('v');
    return { time: v.currentTime, presented: v.player.videoRenderer.getFrameStats().presented,
      filled: v.shadowRoot.querySelectorAll('.timeline-thumb.shown').length, state: v.player.getState() };
  });
  // The dropped-frame comparison with and without the strip is a benchmark figure
  // (tools/bench/67-timeline.sh): here the strip fills and the picture keeps moving.
  assert.ok(end.filled >= 1, 'the strip filled while playing');
  assert.ok(end.presented > start.presented, `presented ${start.presented} -> ${end.presented}`);
  assert.ok(end.time - start.time > 1, `played from ${start.time} to ${end.time} (${end.state})`);
  await tab.close();
});
