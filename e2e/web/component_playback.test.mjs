// The playback component playing generated media in Chromium through the built page script: to the
// end of every container kind the component is chosen for, frame-exact seeks on fixtures whose
// pictures draw their frame index, a rate change that does not break playback, the silent software
// path for HEVC, no decoded frame left open once the source is gone, a refit on objectfit and the
// played ranges after a seek back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { pixelsOf } from '../host/player_fixtures.mjs';
import { CHROMIUM_FLAGS, launchBrowser, serveSite, siteDir, waitInPage } from './browser.mjs';
import { openFixture, SHOWN_INDEX } from './component_page.mjs';

const SCRIPT = '/vendor/vexi-player/element.slim.global.js';
const repoRoot = fileURLToPath(new URL('../../', import.meta.url));
const built = existsSync(join(siteDir, SCRIPT)) && existsSync(join(siteDir, 'vendor/vexi-player/vexi.wasm'));
const skip = !built && 'site or engine module not built';

// Counts every decoded frame (WebCodecs output and frames made in script) until it is closed.
const FRAME_LEDGER = `(() => {
  const open = new Set();
  window.__frames = { open, made: 0 };
  const note = (frame) => { open.add(frame); window.__frames.made++; return frame; };
  const close = VideoFrame.prototype.close;
  VideoFrame.prototype.close = function () { open.delete(this); return close.call(this); };
  const Native = VideoFrame;
  window.VideoFrame = class extends Native { constructor(...a) { super(...a); note(this); } };
  const Decoder = VideoDecoder;
  window.VideoDecoder = class extends Decoder {
    constructor(init) { super({ ...init, output: (frame) => init.output(note(frame)) }); }
  };
})();`;

const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">
<div style="width:640px;height:360px"><vexi-player id="v" engine="wasm" sw="auto" wasmurl="/vendor/vexi-player/vexi.wasm" playsinline></vexi-player></div>
<script>${FRAME_LEDGER}</script><script src="${SCRIPT}"></script></body></html>`;

let site;
let browser;
let folder;

before(async () => {
  if (!built) return;
  const fixtures = join(repoRoot, 'build', 'fixtures');
  execFileSync('bash', [join(repoRoot, 'tools/fixtures/make-media-fixtures.sh'), fixtures], { stdio: 'ignore' });
  folder = mkdtempSync(join(tmpdir(), 'tavelo-component-play-'));
  const ff = (...args) => execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args]);
  // AVI keeps no presentation times: its B-frame pictures land one frame later than in the MP4.
  ff('-i', join(fixtures, 'index_mpeg4.mp4'), '-c', 'copy', join(folder, 'index_mpeg4.avi'));
  ff('-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100:duration=2', '-c:a', 'libmp3lame', '-b:a', '96k', join(folder, 'tone.mp3'));
  // An English SRT track with a cue every half second ("Cue 1" at 0 s, "Cue 2" at 0.5 s, ...).
  const at = (s) => `00:00:0${Math.floor(s)},${String(Math.round((s % 1) * 1000)).padStart(3, '0')}`;
  writeFileSync(join(folder, 'cues.srt'), Array.from({ length: 8 }, (_, i) => `${i + 1}\n${at(i / 2)} --> ${at(i / 2 + 0.45)}\nCue ${i + 1}\n`).join('\n'));
  execFileSync('mkvmerge', ['-q', '-o', join(folder, 'subtitled.mkv'), join(fixtures, 'h264_aac.mp4'), '--language', '0:eng', join(folder, 'cues.srt')]);
  const files = {
    'h264_aac.mp4': join(fixtures, 'h264_aac.mp4'), 'vp9_opus.webm': join(fixtures, 'vp9_opus.webm'),
    'hevc_opengop.mkv': join(fixtures, 'hevc_opengop.mkv'), 'index_mpeg4.avi': join(folder, 'index_mpeg4.avi'),
    'tone.mp3': join(folder, 'tone.mp3'), 'subtitled.mkv': join(folder, 'subtitled.mkv'), 'index_mpeg4.mp4': join(fixtures, 'index_mpeg4.mp4'), 'index_h264.mkv': join(fixtures, 'index_h264.mkv'), 'index_hevc.mkv': join(fixtures, 'index_hevc.mkv'),
  };
  const extra = { '/__play__/': ['text/html; charset=utf-8', PAGE] };
  for (const [name, path] of Object.entries(files)) extra[`/__fixtures__/${name}`] = ['application/octet-stream', readFileSync(path)];
  site = await serveSite({ extra });
  browser = await launchBrowser({
    args: [...CHROMIUM_FLAGS, '--autoplay-policy=no-user-gesture-required', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const EVENTS = ['loadeddata', 'canplay', 'play', 'playing', 'pause', 'waiting', 'seeking', 'seeked', 'ended', 'error', 'errordisplay', 'timeupdate', 'ratechange'];
const open = (name) => openFixture(browser, site, name, EVENTS);

for (const name of ['h264_aac.mp4', 'vp9_opus.webm', 'hevc_opengop.mkv', 'index_mpeg4.avi', 'tone.mp3']) {
  test(`plays ${name} to the end and sends ended, without the error screen`, { skip }, async () => {
    const tab = await open(name);
    await tab.evaluate(() => document.getElementById('v').play());
    await waitInPage(tab, () => window.__events.some((e) => e.type === 'ended' || e.type === 'errordisplay'), undefined, 30_000);
    const result = await tab.evaluate(() => {
      const v = document.getElementById('v');
      return { types: [...new Set(window.__events.map((e) => e.type))], time: v.currentTime, duration: v.duration, paused: v.paused,
        errors: window.__events.filter((e) => e.type === 'error').map((e) => [e.detail, e.softwareFallback]) };
    });
    if (name.startsWith('hevc')) {
      // Where WebCodecs refuses HEVC the decoder layer moves to software by itself: no error screen, no reload.
      const refused = await tab.evaluate(async () => !(await VideoDecoder.isConfigSupported({ codec: 'hev1.1.6.L93.B0' })).supported);
      const software = await tab.evaluate(() => document.getElementById('v').player?.isSoftwareDecoding() ?? null);
      if (refused) assert.equal(software, true);
    }
    assert.ok(!result.types.includes('errordisplay'), `error screen: ${JSON.stringify(result.errors)}`);
    assert.ok(result.types.includes('ended'));
    assert.ok(Math.abs(result.time - result.duration) < 0.3, `ended at ${result.time} of ${result.duration}`);
    assert.equal(result.paused, true);
    await tab.close();
  });
}

for (const [name, target, index] of [['index_h264.mkv', 1.2, 30], ['index_hevc.mkv', 0.84, 21], ['index_mpeg4.mp4', 1.52, 38]]) {
  test(`a seek in ${name} to ${target} s shows frame ${index}`, { skip }, async () => {
    const tab = await open(name);
    await tab.evaluate((target) => { document.getElementById('v').currentTime = target; }, target);
    await waitInPage(tab, () => window.__events.some((e) => e.type === 'seeked'), undefined, 15_000);
    await waitInPage(tab, (i) => eval(i) >= 0, SHOWN_INDEX, 5_000).catch(() => undefined);
    const shown = await tab.evaluate((code) => eval(code), SHOWN_INDEX);
    assert.equal(shown, index);
    await tab.close();
  });
}

test('v shows the embedded subtitle track, on the clock of a paused seek', { skip }, async () => {
  const tab = await open('subtitled.mkv');
  await tab.focus('#v');
  await tab.keyboard.press('v');
  // Paused at 2.7 s, the cue from 2.5 s to 2.95 s stays: the overlay's clock does not run on.
  await tab.evaluate(() => { document.getElementById('v').currentTime = 2.7; });
  await waitInPage(tab, () => window.__events.some((e) => e.type === 'seeked'), undefined, 15_000);
  const caption = () => tab.evaluate(() => {
    const block = document.getElementById('v').shadowRoot.querySelector('.captions');
    return block.getBoundingClientRect().height > 0 && getComputedStyle(block).display !== 'none' ? block.textContent.trim() : '';
  });
  await waitInPage(tab, () => document.getElementById('v').shadowRoot.querySelector('.captions').textContent.trim() !== '', undefined, 5_000)
    .catch(() => undefined);
  assert.equal(await caption(), 'Cue 6');
  await new Promise((done) => setTimeout(done, 1_000));
  assert.equal(await caption(), 'Cue 6');
  await tab.close();
});

test('a rate change from 1x to 2x while playing goes on without a break', { skip }, async () => {
  const tab = await open('h264_aac.mp4');
  await tab.evaluate(() => document.getElementById('v').play());
  await waitInPage(tab, () => document.getElementById('v').currentTime > 1, undefined, 15_000);
  const changedAt = await tab.evaluate(() => {
    const v = document.getElementById('v');
    window.__changedAt = performance.now();
    window.__timeAtChange = v.currentTime;
    v.playbackRate = 2;
    return v.currentTime;
  });
  await waitInPage(tab, () => window.__events.some((e) => e.type === 'ended'), undefined, 15_000);
  const result = await tab.evaluate(() => {
    const after = window.__events.filter((e) => e.at >= window.__changedAt);
    const times = after.filter((e) => e.type === 'timeupdate').map((e) => e.detail);
    const ended = after.find((e) => e.type === 'ended').at;
    return { types: after.map((e) => e.type), times, wall: (ended - window.__changedAt) / 1000, media: document.getElementById('v').duration - window.__timeAtChange };
  });
  assert.ok(!result.types.includes('waiting'), 'no buffering after the change');
  assert.ok(!result.types.includes('seeking'), 'no visible seek');
  assert.ok(result.times.every((t, i) => i === 0 || t >= result.times[i - 1] - 0.05), 'time never runs back');
  assert.ok(result.wall < result.media / 1.2, `${result.media.toFixed(2)} s of media took ${result.wall.toFixed(2)} s after ${changedAt.toFixed(2)} s`);
  await tab.close();
});

test('no decoded frame stays open once the source is taken away', { skip }, async () => {
  const tab = await open('index_h264.mkv');
  await tab.evaluate(() => document.getElementById('v').play());
  await waitInPage(tab, () => document.getElementById('v').currentTime > 0.8, undefined, 15_000);
  const result = await tab.evaluate(async () => {
    document.getElementById('v').src = '';
    await new Promise((r) => setTimeout(r, 500));
    return { made: window.__frames.made, open: window.__frames.open.size };
  });
  assert.ok(result.made > 10, `${result.made} frames decoded`);
  assert.equal(result.open, 0);
  await tab.close();
});

test('objectfit set on the element refits the picture at once, and played keeps one range per stretch', { skip }, async () => {
  const tab = await open('h264_aac.mp4');
  await waitInPage(tab, () => document.getElementById('v').player?.videoRenderer?.getCurrentFrame() != null, undefined, 10_000);
  // A 4:3 picture in the 16:9 element: contained, the strip at its left edge is empty; covered, it is picture.
  const leftEdge = async () => {
    await new Promise((done) => setTimeout(done, 300));
    const [a, b, c] = pixelsOf(await tab.screenshot(), [[20, 100], [20, 180], [20, 260]]);
    return Math.max(...[a, b, c].map(([r, g, bl]) => r + g + bl));
  };
  const contained = await leftEdge();
  await tab.evaluate(() => document.getElementById('v').setAttribute('objectfit', 'cover'));
  const covered = await leftEdge();
  assert.ok(contained < 40, `contained: the left strip is empty (${contained})`);
  assert.ok(covered > 120, `covered: the left strip shows picture (${covered})`);

  await tab.evaluate(() => document.getElementById('v').play());
  await waitInPage(tab, () => document.getElementById('v').currentTime > 1.5, undefined, 15_000);
  await tab.evaluate(() => { document.getElementById('v').currentTime = 0.2; });
  await waitInPage(tab, () => window.__events.some((e) => e.type === 'seeked'), undefined, 15_000);
  await waitInPage(tab, () => document.getElementById('v').currentTime > 1, undefined, 15_000);
  const played = await tab.evaluate(() => {
    const list = document.getElementById('v').played;
    return Array.from({ length: list.length }, (_, i) => [list.start(i), list.end(i)]);
  });
  assert.equal(played.length, 1, JSON.stringify(played));
  assert.ok(played[0][0] < 0.3 && played[0][1] > 1.5, JSON.stringify(played));
  await tab.close();
});
