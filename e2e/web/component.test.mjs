// The playback component's page script in Chromium against the built site: registration, the
// display-only surface, and opening media through the real engine module (reads of a File in
// 2 MiB chunks, the demuxer in WebAssembly) up to the loading events or the error screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildHarness, launchBrowser, serveSite, siteDir, waitInPage } from './browser.mjs';
import { shellStandInScript } from './shell_stand_in.mjs';

const SCRIPT = '/vendor/vexi-player/element.slim.global.js';
const built = existsSync(join(siteDir, SCRIPT)) && existsSync(join(siteDir, 'vendor/vexi-player/vexi.wasm'));

// Inert picture and sound parts: these tests stop before a frame is decoded or a sample played.
const INERT_PARTS = `Vexi.registerPictureAndSoundParts({
  createVideoDecoder: () => ({ setBindings() {}, configure: () => true, decode() {}, flush: async () => {}, reset() {}, close() {},
    setOnFrame() {}, setOnError() {}, queueSize: 0, isSoftware: false, softwareReason: null, isWaitingForKeyframe: false,
    keyframeWaitMs: 0, msSinceLastFrame: Infinity, isRecentlyRecovering: false }),
  createAudioOutput: () => ({ init: async () => {}, configure() {}, getMaxChannelCount: () => 2, setOutputChannelCount() {},
    renderPCM() {}, endOfStream() {}, isStreamEnded: () => false, clearEndOfStream() {}, play: async () => {}, pause() {},
    suspendForBuffering() {}, primeForBuffering() {}, resumeFromBuffering() {}, reset() {}, destroy() {}, setVolume() {},
    mute() {}, unmute: async () => {}, setPlaybackRate() {}, isRebuffering: () => false, getAudioClock: () => -1,
    hasHealthyBuffer: () => false, getBufferedDuration: () => 0, getMaxScheduledMediaTime: () => 0, isAudioPlaying: () => false,
    isDroppingAudio: () => false, isBlockedSuspended: () => false, canCarryRateChange: () => false, isUnderrunning: () => false,
    expectedStartLead: () => 0, beginLoopPass() {}, isLoopSeamPending: () => false, cancelLoopPass() {} }),
  createRenderer: () => ({ configure() {}, queueFrame(f) { f.close(); }, clearQueue() {}, getQueueSize: () => 0,
    getHeadFrameTime: () => -1, getLastPresentedTime: () => -1, getCurrentTime: () => -1, dropStaleFrames: () => 0,
    startPresentationLoop() {}, stopPresentationLoop() {}, setAudioTimeProvider() {}, setPlaybackRate() {},
    requestAudioReanchor() {}, presentedSinceClear: () => 0, getFrameStats: () => ({ presented: 0, dropped: 0 }),
    isDecodeBound: () => false, isHostContended: () => false, resize() {}, setFitMode() {}, destroy() {} }),
});`;

function page(body, { parts = true } = {}) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>component</title></head><body>
<div id="box" style="position:fixed;left:0;top:0;width:640px;height:360px">${body}</div>
<script>window.__console = []; for (const k of ['log','info','warn','error','debug']) { const o = console[k]; console[k] = (...a) => { window.__console.push(a.map(String).join(' ')); o.apply(console, a); }; }</script>
<script src="${SCRIPT}"></script>
${parts ? `<script>${INERT_PARTS}</script>` : ''}
</body></html>`;
}

let site;
let browser;
let folder;
const fixtures = {};

before(async () => {
  if (!built) return;
  folder = mkdtempSync(join(tmpdir(), 'tavelo-component-e2e-'));
  const mp4 = join(folder, 'h264_aac.mp4');
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=duration=3:size=320x240:rate=25',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=3', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-g', '25',
    '-c:a', 'aac', '-shortest', mp4]);
  fixtures['h264_aac.mp4'] = readFileSync(mp4);
  // A damaged file: an MP4 header whose box sizes lie, followed by noise.
  const corrupt = Buffer.alloc(300_000);
  for (let i = 0; i < corrupt.length; i++) corrupt[i] = (i * 131 + 7) & 255;
  corrupt.write('\0\0\0\x18ftypisom', 0, 'latin1');
  fixtures['corrupt.mp4'] = corrupt;
  const extra = {
    '/__component__/': ['text/html; charset=utf-8', page('<vexi-player id="v" engine="wasm" sw="auto" wasmurl="/vendor/vexi-player/vexi.wasm" playsinline tabindex="0" role="button" aria-label="Toggle Playback"></vexi-player>')],
  };
  for (const [name, bytes] of Object.entries(fixtures)) extra[`/__fixtures__/${name}`] = ['application/octet-stream', bytes];
  // The page's own bridge modules beside the component, for the desktop proxy file.
  Object.assign(extra, await buildHarness());
  extra['/__component_desktop__/'] = ['text/html; charset=utf-8', `<!doctype html><html><head><meta charset="utf-8"></head><body>
<script type="module">import * as hooks from '/__harness__/hooks.js'; window.tavelo = hooks;</script>
<script src="${SCRIPT}"></script></body></html>`];
  site = await serveSite({ extra });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

async function componentPage() {
  const tab = await browser.context.newPage();
  await tab.goto(`${site.origin}/__component__/`);
  await waitInPage(tab, () => customElements.get('vexi-player'));
  return tab;
}

/** Hands the element a File made from a served fixture and records its events. */
function openFixture(tab, name) {
  return tab.evaluate(async (name) => {
    const bytes = await (await fetch(`/__fixtures__/${name}`)).arrayBuffer();
    const v = document.getElementById('v');
    window.__events = [];
    for (const type of ['loadstart', 'loadedmetadata', 'loadeddata', 'canplay', 'durationchange', 'error', 'errordisplay', 'statechange', 'resize']) {
      v.addEventListener(type, (e) => window.__events.push({ type, detail: e.detail instanceof Error ? e.detail.message : e.detail, softwareFallback: e.softwareFallback }));
    }
    v.muted = true;
    v.src = new File([bytes], name, { lastModified: 1700000000000 });
  }, name);
}

test('the page script defines Vexi, upgrades the element and leaves the pointer to what lies beneath (its container here)', { skip: !built && 'site or engine module not built' }, async () => {
  const tab = await componentPage();
  const state = await tab.evaluate(() => {
    const v = document.getElementById('v');
    const below = document.elementFromPoint(100, 100);
    return {
      version: Vexi.version, build: Vexi.build, upgraded: v instanceof Vexi.VexiElement, noControls: v.classList.contains('vexi-no-controls'),
      beneath: below?.id, paused: v.paused, duration: v.duration, networkState: v.networkState, readyState: v.readyState,
      missing: ['unmute', 'setPlaybackRate', 'togglePictureInPicture', 'requestPictureInPicture'].filter((m) => m in v),
      rates: (() => { v.playbackRate = 3; const a = v.playbackRate; v.playbackRate = 0.1; return [a, v.playbackRate]; })(),
      console: window.__console.filter((line) => line.includes('vexi')),
    };
  });
  assert.deepEqual(state, {
    version: '0.4.1', build: 'slim', upgraded: true, noControls: true, beneath: 'box', paused: true, duration: 0,
    networkState: 0, readyState: 0, missing: [], rates: [2, 0.25], console: [],
  });
  await tab.close();
});

test('preparing the engine before a source also sets up the browser decoder with its built-in picture', { skip: !built && 'site or engine module not built' }, async () => {
  const tab = await componentPage();
  const decoded = await tab.evaluate(() => Vexi.prepareEngine('/vendor/vexi-player/vexi.wasm'));
  assert.equal(decoded, true);
  await tab.close();
});

test('a File opens through the engine module and sends the loading events once', { skip: !built && 'site or engine module not built' }, async () => {
  const tab = await componentPage();
  await openFixture(tab, 'h264_aac.mp4');
  await waitInPage(tab, () => window.__events.some((e) => e.type === 'canplay'), undefined, 30_000);
  const result = await tab.evaluate(() => {
    const v = document.getElementById('v');
    return { events: window.__events.filter((e) => e.type !== 'statechange').map((e) => e.type), duration: v.duration,
      size: [v.videoWidth, v.videoHeight], buffered: [v.buffered.length, v.buffered.end(0)], error: v.error };
  });
  assert.deepEqual(result.events.slice(0, 1), ['loadstart']);
  assert.deepEqual(result.events.filter((t) => ['loadedmetadata', 'loadeddata', 'canplay'].includes(t)), ['loadedmetadata', 'loadeddata', 'canplay']);
  assert.ok(Math.abs(result.duration - 3) < 0.1, `duration ${result.duration}`);
  assert.deepEqual(result.size, [320, 240]);
  assert.equal(result.buffered[0], 1);
  assert.equal(result.error, null);
  await tab.close();
});

test('a damaged file shows "Can\'t Play This" after a final error event', { skip: !built && 'site or engine module not built' }, async () => {
  const tab = await componentPage();
  await openFixture(tab, 'corrupt.mp4');
  await waitInPage(tab, () => window.__events.some((e) => e.type === 'errordisplay'), undefined, 30_000);
  const result = await tab.evaluate(() => {
    const v = document.getElementById('v');
    const screen = v.shadowRoot.querySelector('.error');
    return {
      errors: window.__events.filter((e) => e.type === 'error').map((e) => e.softwareFallback),
      display: window.__events.find((e) => e.type === 'errordisplay').detail,
      shown: !screen.hidden, title: screen.querySelector('.title').textContent, networkState: v.networkState,
      record: v.error && { code: v.error.code, softwareFallback: v.error.softwareFallback },
    };
  });
  assert.deepEqual(result.errors, [false]);
  assert.deepEqual(result.display, { title: "Can't Play This", message: "The player can't read it. It may be damaged, or in a format that isn't supported.", canRetry: true, canTrySoftware: false });
  assert.equal(result.shown, true);
  assert.equal(result.title, "Can't Play This");
  assert.equal(result.networkState, 3);
  assert.deepEqual(result.record, { code: 3, softwareFallback: false });
  await tab.close();
});

test('on the desktop the proxy file is read in whole 2 MiB native range reads, each chunk once', { skip: !built && 'site or engine module not built' }, async () => {
  const path = 'C:\\Media\\film.avi';
  const size = 10_000_000;
  const tab = await browser.context.newPage();
  await tab.addInitScript(shellStandInScript({ files: { [path]: size } }));
  await tab.goto(`${site.origin}/__component_desktop__/`);
  await waitInPage(tab, () => window.tavelo && window.Vexi);
  const result = await tab.evaluate(async ({ path, size }) => {
    const proxy = window.tavelo.createNativeFileProxy(path, 'film.avi', size, 1700000000000, 'video/x-msvideo');
    const source = new Vexi.FileSource(proxy, new Vexi.LRUCache(520));
    const byteAt = (i) => (i * 7 + Math.floor(i / 256)) & 255;
    const demand = new Uint8Array(await source.read(2_097_100, 100));
    await source.getSize();
    while (!source.isPreloadComplete()) await new Promise((r) => setTimeout(r, 20));
    const later = new Uint8Array(await source.read(9_999_000, 1_000));
    const reads = window.__ipcCalls.filter((c) => c.command === 'read_file_range_native').map((c) => [c.args.offset, c.args.length]);
    return {
      demandOk: demand.every((b, i) => b === byteAt(2_097_100 + i)),
      laterOk: later.every((b, i) => b === byteAt(9_999_000 + i)),
      reads: reads.sort((a, b) => a[0] - b[0]),
    };
  }, { path, size });
  assert.equal(result.demandOk, true);
  assert.equal(result.laterOk, true);
  assert.deepEqual(result.reads, [[0, 2097152], [2097152, 2097152], [4194304, 2097152], [6291456, 2097152], [8388608, 1611392]]);
  await tab.close();
});
