// The playback component's choice of engine build in Chromium: a cross-origin isolated page runs
// the threaded engine (decoder threads on its worker pool) and decodes in software with it as the
// single-thread engine does (to the end; frame-exact seeks in H.264, VP9 with four tile columns
// and AV1); a page that is not isolated loads the single-thread engine only.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM_FLAGS, launchBrowser, serveSite, siteDir, waitInPage } from './browser.mjs';
import { openFixture, SHOWN_INDEX } from './component_page.mjs';

const SCRIPT = '/vendor/vexi-player/element.slim.global.js';
const repoRoot = fileURLToPath(new URL('../../', import.meta.url));
const built = existsSync(join(siteDir, SCRIPT)) && existsSync(join(siteDir, 'vendor/vexi-player/vexi-threads.wasm'));
const skip = !built && 'site or threaded engine module not built';
const ISOLATION = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };

const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">
<div style="width:640px;height:360px"><vexi-player id="v" engine="wasm" sw="software" wasmurl="/vendor/vexi-player/vexi.wasm" playsinline></vexi-player></div>
<script src="${SCRIPT}"></script></body></html>`;

let isolated;
let plain;
let browser;
const requests = { isolated: [], plain: [] };

before(async () => {
  if (!built) return;
  const fixtures = join(repoRoot, 'build', 'fixtures');
  execFileSync('bash', [join(repoRoot, 'tools/fixtures/make-media-fixtures.sh'), fixtures], { stdio: 'ignore' });
  const extra = { '/__play__/': ['text/html; charset=utf-8', PAGE] };
  for (const name of ['h264_aac.mp4', 'index_h264.mkv', 'index_vp9.webm', 'index_av1.mkv']) {
    extra[`/__fixtures__/${name}`] = ['application/octet-stream', readFileSync(join(fixtures, name))];
  }
  isolated = await serveSite({ extra, headers: () => ISOLATION, onRequest: (req) => requests.isolated.push(req.url) });
  plain = await serveSite({ extra, onRequest: (req) => requests.plain.push(req.url) });
  browser = await launchBrowser({
    args: [...CHROMIUM_FLAGS, '--autoplay-policy=no-user-gesture-required', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
});

after(async () => {
  await browser?.close();
  await isolated?.close();
  await plain?.close();
});

const open = (site, name) => openFixture(browser, site, name, ['canplay', 'seeked', 'ended', 'error', 'errordisplay']);

const engineFiles = (urls) => urls.filter((url) => /\/vexi(-threads)?\.(wasm|js|worker\.js)$/.test(url)).map((url) => url.split('/').pop());

test('an isolated page decodes on the threaded engine: software H.264 plays to the end', { skip }, async () => {
  const tab = await open(isolated, 'h264_aac.mp4');
  assert.equal(await tab.evaluate(() => crossOriginIsolated), true);
  assert.equal(await tab.evaluate(() => document.getElementById('v').player?.isSoftwareDecoding()), true);
  await tab.evaluate(() => document.getElementById('v').play());
  await waitInPage(tab, () => window.__events.some((e) => e.type === 'ended' || e.type === 'errordisplay'), undefined, 30_000);
  const result = await tab.evaluate(() => ({ types: window.__events.map((e) => e.type), time: document.getElementById('v').currentTime,
    duration: document.getElementById('v').duration }));
  assert.ok(!result.types.includes('errordisplay') && !result.types.includes('error'), JSON.stringify(result.types));
  assert.ok(Math.abs(result.time - result.duration) < 0.3, `ended at ${result.time} of ${result.duration}`);
  // Playback's engine is the threaded build; the single-thread one comes only after it, for the
  // timeline's thumbnail instance, which the panel prepares a moment after the load.
  const files = engineFiles(requests.isolated);
  const firstSingle = files.findIndex((file) => !file.startsWith('vexi-threads'));
  const playback = firstSingle < 0 ? files : files.slice(0, firstSingle);
  assert.ok(playback.includes('vexi-threads.wasm') && playback.includes('vexi-threads.worker.js'), files.join(' '));
  await tab.close();
});

for (const name of ['index_h264.mkv', 'index_vp9.webm', 'index_av1.mkv']) {
  test(`the threaded engine shows frame 30 after a seek in ${name} to 1.2 s`, { skip }, async () => {
    const tab = await open(isolated, name);
    await tab.evaluate(() => { document.getElementById('v').currentTime = 1.2; });
    await waitInPage(tab, () => window.__events.some((e) => e.type === 'seeked'), undefined, 15_000);
    await waitInPage(tab, (i) => eval(i) >= 0, SHOWN_INDEX, 5_000).catch(() => undefined);
    assert.equal(await tab.evaluate((code) => eval(code), SHOWN_INDEX), 30);
    await tab.close();
  });
}

test('a page that is not isolated loads the single-thread engine only', { skip }, async () => {
  const tab = await open(plain, 'index_h264.mkv');
  assert.equal(await tab.evaluate(() => crossOriginIsolated), false);
  assert.ok(await tab.evaluate(() => document.getElementById('v').duration > 0));
  const files = engineFiles(requests.plain);
  assert.ok(files.includes('vexi.wasm'), files.join(' '));
  assert.ok(!files.some((file) => file.startsWith('vexi-threads')), files.join(' '));
  await tab.close();
});
