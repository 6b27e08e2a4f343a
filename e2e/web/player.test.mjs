// The player in the built website (Chromium): direct play in the video element, the probe sending
// a file to the playback component, the escalation after a video-element error, the HUD's timers
// and click rules, and the on-screen display.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSite, waitInPage } from './browser.mjs';
import { dropFromOriginPrivateFolder, makePlayerMedia, mediaRoutes } from './player_media.mjs';
import { PICKER_STAND_IN } from './picked_folders.mjs';

// The site's service worker would serve the component script past the tests' routes.
const env = useSite(() => mediaRoutes(makePlayerMedia()), { serviceWorkers: 'block' });

async function openPlayer({ clock = false } = {}) {
  const page = await env.browser.context.newPage();
  if (clock) await page.clock.install();
  await page.goto(`${env.site.origin}/`);
  await waitInPage(page, () => document.getElementById('plrWrap'));
  // The page's timers then move only with runFor, however slowly the machine runs the test.
  if (clock) await page.clock.pauseAt(Date.now() + 60_000);
  return page;
}

const errorText = (page) => page.evaluate(() => document.querySelector('[data-error-text]')?.textContent ?? null);

test('a VP9/Opus WebM from an origin-private folder plays in the video element', async () => {
  const page = await openPlayer();
  await dropFromOriginPrivateFolder(page, 'clip.webm');
  await waitInPage(page, () => {
    const video = document.querySelector('#plrWrap video');
    return video && video.currentTime > 0.3 && !video.paused;
  });
  const state = await page.evaluate(() => {
    const video = document.querySelector('#plrWrap video');
    return {
      src: video.src.startsWith('blob:'),
      component: document.querySelector('vexi-player') !== null,
      title: document.querySelector('[aria-label="Informasi dan Kontrol Atas"]')?.textContent.includes('clip.webm'),
      pause: document.getElementById('btnPlayPause')?.getAttribute('aria-label'),
      crossorigin: video.getAttribute('crossorigin')
    };
  });
  assert.deepEqual(state, { src: true, component: false, title: true, pause: 'Pause', crossorigin: 'anonymous' });

  // The play button pauses; the seek slider moves the element.
  await page.click('#btnPlayPause');
  await waitInPage(page, () => document.querySelector('#plrWrap video').paused);
  await page.evaluate(() => {
    const slider = document.getElementById('timelineScrubber');
    slider.value = '2';
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await waitInPage(page, () => Math.abs(document.querySelector('#plrWrap video').currentTime - 2) < 0.05);
  await page.close();
});

const COMPONENT_SCRIPT = '**/vendor/vexi-player/element.slim.global.js';
const missingComponent = (page) => page.route(COMPONENT_SCRIPT, (route) => route.fulfill({ status: 404, body: 'missing' }));

// A stand-in element that records what the player hands it and answers play with a play event.
const RECORDING_COMPONENT = `customElements.define('vexi-player', class extends HTMLElement {
  constructor() { super(); this.paused = true; this.currentTime = 0; this.duration = 0; this.volume = 1; this.muted = false; this.startat = -1; }
  set src(value) { this._src = value; (window.__vexiSources ??= []).push(value instanceof File ? 'file:' + value.name : String(value)); }
  get src() { return this._src; }
  play() { this.paused = false; this.dispatchEvent(new Event('play')); return Promise.resolve(); }
  pause() { this.paused = true; }
});`;

test('an MP4 with AC-3 audio goes to the playback component with the file, the curved volume and the start position', async () => {
  const page = await openPlayer();
  await page.route(COMPONENT_SCRIPT, (route) => route.fulfill({ contentType: 'text/javascript', body: RECORDING_COMPONENT }));
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('tavelo-volume-adjust', { detail: { delta: -0.5 } })));
  await dropFromOriginPrivateFolder(page, 'ac3.mp4');
  await waitInPage(page, () => document.getElementById('btnPlayPause')?.getAttribute('aria-label') === 'Pause');
  const handed = await page.evaluate(() => {
    const component = document.querySelector('#plrWrap vexi-player');
    return {
      sources: window.__vexiSources,
      volume: component.volume,
      muted: component.muted,
      startat: component.startat,
      attributes: ['engine', 'sw', 'wasmurl', 'role'].map((name) => component.getAttribute(name)),
      video: document.querySelector('#plrWrap video') !== null
    };
  });
  // The first load empties the element before the source is set ("" then the file).
  assert.deepEqual(handed.sources.slice(-1), ['file:ac3.mp4']);
  // Level 0.5 reaches the component on its curve (about 0.8998).
  assert.ok(Math.abs(handed.volume - 0.8998) < 0.001, `component volume ${handed.volume}`);
  assert.deepEqual(
    { ...handed, sources: undefined, volume: undefined },
    { sources: undefined, volume: undefined, muted: false, startat: 0, attributes: ['wasm', 'auto', './vendor/vexi-player/vexi.wasm', 'button'], video: false }
  );
  await page.close();
});

test('a component script that does not load shows its error and the engine switch', async () => {
  const page = await openPlayer();
  await missingComponent(page);
  await dropFromOriginPrivateFolder(page, 'ac3.mp4');
  await waitInPage(page, () => document.querySelector('[data-error-text]'));
  assert.match(await errorText(page), /^Failed to load vexi-player script: /);
  const buttons = await page.evaluate(() => [...document.querySelectorAll('[role="alert"] button')].map((b) => b.textContent.trim()));
  assert.deepEqual(buttons, ['Coba Engine Direct (Native)', 'Tutup']);
  await page.click('text=Tutup');
  await waitInPage(page, () => document.body.textContent.includes('Siap Memutar Media'));
  await page.close();
});

test('a file the video element refuses shows the compatibility notice and escalates', async () => {
  const page = await openPlayer();
  await missingComponent(page);
  const garbage = Array.from({ length: 4096 }, (_, i) => (i * 131 + 7) & 255);
  await dropFromOriginPrivateFolder(page, 'broken.mp4', garbage);
  await waitInPage(page, () => document.body.textContent.includes('Memuat pemutar kompatibilitas...'));
  await waitInPage(page, () => document.querySelector('[data-error-text]'));
  assert.match(await errorText(page), /^Failed to load vexi-player script: /);
  assert.equal(await page.evaluate(() => document.querySelector('#plrWrap vexi-player') !== null), true);
  await page.close();
});

test('a file of a picked folder that the video element refuses escalates to the component and plays', async () => {
  const page = await env.browser.context.newPage();
  if (process.env.PLAYER_TEST_CONSOLE) page.on('console', (message) => console.log('[page]', message.text()));
  await page.addInitScript(PICKER_STAND_IN);
  await page.goto(`${env.site.origin}/`);
  await waitInPage(page, () => document.getElementById('plrWrap') && !document.getElementById('tl-initial-loader'));
  await page.evaluate(async () => {
    const data = new Uint8Array(await (await fetch('/__media__/clip.ts')).arrayBuffer());
    const root = await navigator.storage.getDirectory();
    await root.removeEntry('Picked', { recursive: true }).catch(() => undefined);
    const folder = await root.getDirectoryHandle('Picked', { create: true });
    const writable = await (await folder.getFileHandle('clip.ts', { create: true })).createWritable();
    await writable.write(data);
    await writable.close();
    sessionStorage.setItem('pick', 'Picked');
  });
  await page.getByRole('button', { name: 'Add Folder' }).first().click();
  const row = page.locator('.tl-library-row[data-path="Picked/clip.ts"]');
  await row.waitFor();
  await row.click();
  await waitInPage(page, () => document.body.textContent.includes('Memuat pemutar kompatibilitas...'));
  await waitInPage(page, () => {
    const component = document.querySelector('#plrWrap vexi-player');
    return component && component.currentTime > 0.3;
  });
  assert.equal(await errorText(page), null);
  await page.close();
});

test('HUD: hides 2.5 s after activity while playing, stays over a bar; clicks and double clicks on the picture', async () => {
  const page = await openPlayer({ clock: true });
  await dropFromOriginPrivateFolder(page, 'clip.webm');
  // The bars mount on the next animation frame, which the paused clock gives only when moved.
  for (let frame = 0; frame < 200; frame++) {
    await page.clock.runFor(16);
    if (await page.evaluate(() => document.getElementById('btnPlayPause')?.getAttribute('aria-label') === 'Pause')) break;
  }
  await waitInPage(page, () => document.getElementById('btnPlayPause')?.getAttribute('aria-label') === 'Pause');
  const hudShown = () => page.evaluate(() => !document.querySelector('[aria-label="Kontrol Pemutaran"]').classList.contains('opacity-0'));
  const paused = () => page.evaluate(() => document.querySelector('#plrWrap video').paused);

  await page.mouse.move(400, 300);
  await page.clock.runFor(2_400);
  assert.equal(await hudShown(), true);
  await page.clock.runFor(200);
  assert.equal(await hudShown(), false);
  assert.equal(await page.evaluate(() => document.getElementById('plrWrap').classList.contains('cursor-none')), true);

  // The first click on the hidden HUD only shows it; the next toggles playback after 200 ms.
  await page.click('#plrWrap video', { position: { x: 100, y: 100 } });
  assert.equal(await hudShown(), true);
  assert.equal(await paused(), false);
  await page.click('#plrWrap video', { position: { x: 100, y: 100 } });
  await page.clock.runFor(150);
  assert.equal(await paused(), false);
  await page.clock.runFor(100);
  await waitInPage(page, () => document.querySelector('#plrWrap video').paused);

  // Paused: the HUD waits 3.5 s; resting on the bottom bar keeps it.
  await page.mouse.move(400, 300);
  await page.clock.runFor(3_000);
  assert.equal(await hudShown(), true);
  await page.clock.runFor(600);
  assert.equal(await hudShown(), false);
  const rewind = await page.locator('#btnRewind').boundingBox();
  await page.mouse.move(rewind.x + 5, rewind.y + 5);
  await page.mouse.move(rewind.x + 8, rewind.y + 8);
  await page.clock.runFor(10_000);
  assert.equal(await hudShown(), true);

  // A double click near the left edge seeks back without toggling playback.
  await page.evaluate(() => (document.querySelector('#plrWrap video').currentTime = 2.5));
  const box = await page.locator('#plrWrap video').boundingBox();
  await page.mouse.dblclick(box.x + box.width * 0.1, box.y + box.height * 0.5);
  await page.clock.runFor(400);
  await waitInPage(page, () => document.querySelector('#plrWrap video').currentTime < 0.1);
  assert.equal(await paused(), true);
  await page.close();
});

test('the on-screen display ignores indicator icons and shows the others for 1.5 s', async () => {
  const page = await openPlayer({ clock: true });
  const osd = () => page.evaluate(() => document.querySelector('[data-osd]')?.textContent.trim() ?? null);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('show-osd', { detail: { icon: 'volume-2', text: '50%' } })));
  assert.equal(await osd(), null);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('show-osd', { detail: { type: 'speed', icon: 'gauge', text: '1.25x' } })));
  assert.equal(await osd(), '1.25x');
  await page.clock.runFor(1_400);
  assert.equal(await osd(), '1.25x');
  await page.clock.runFor(200);
  assert.equal(await osd(), null);
  await page.close();
});
