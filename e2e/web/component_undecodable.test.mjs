// The playback component in Chromium on media it cannot fully play: a picture stream without a
// decoder beside sound (the sound plays, with a notice), a file with nothing decodable (the error
// screen), and a clip of one picture (that picture is shown).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM_FLAGS, launchBrowser, serveSite, siteDir, waitInPage } from './browser.mjs';

const SCRIPT = '/vendor/vexi-player/element.slim.global.js';
const repoRoot = fileURLToPath(new URL('../../', import.meta.url));
const built = existsSync(join(siteDir, SCRIPT)) && existsSync(join(siteDir, 'vendor/vexi-player/vexi.wasm'));
const skip = !built && 'site or engine module not built';

const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">
<div style="width:640px;height:360px"><vexi-player id="v" engine="wasm" sw="auto" wasmurl="/vendor/vexi-player/vexi.wasm" playsinline></vexi-player></div>
<script src="${SCRIPT}"></script></body></html>`;

let site;
let browser;
let folder;

before(async () => {
  if (!built) return;
  const fixtures = join(repoRoot, 'build', 'fixtures');
  execFileSync('bash', [join(repoRoot, 'tools/fixtures/make-media-fixtures.sh'), fixtures], { stdio: 'ignore' });
  folder = mkdtempSync(join(tmpdir(), 'tavelo-component-undecodable-'));
  const ff = (...args) => execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args]);
  // FFV1 is no codec of the engine's build.
  ff('-f', 'lavfi', '-i', 'testsrc2=duration=3:size=160x120:rate=25', '-f', 'lavfi', '-i', 'sine=duration=3',
    '-c:v', 'ffv1', '-c:a', 'aac', join(folder, 'ffv1_aac.mkv'));
  ff('-f', 'lavfi', '-i', 'testsrc2=duration=1:size=160x120:rate=25', '-c:v', 'ffv1', join(folder, 'ffv1.mkv'));
  const files = { 'ffv1_aac.mkv': join(folder, 'ffv1_aac.mkv'), 'ffv1.mkv': join(folder, 'ffv1.mkv'), 'one_frame.mp4': join(fixtures, 'one_frame.mp4') };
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

async function open(name) {
  const tab = await browser.context.newPage();
  await tab.goto(`${site.origin}/__play__/`);
  await waitInPage(tab, () => customElements.get('vexi-player'));
  await tab.evaluate(async (name) => {
    const bytes = await (await fetch(`/__fixtures__/${name}`)).arrayBuffer();
    const v = document.getElementById('v');
    window.__events = [];
    for (const type of ['canplay', 'ended', 'error', 'errordisplay', 'notice']) {
      v.addEventListener(type, (e) => window.__events.push({ type, detail: e.detail?.title ?? (e.detail instanceof Error ? e.detail.message : e.detail) }));
    }
    v.src = new File([bytes], name, { lastModified: 1700000000000 });
  }, name);
  await waitInPage(tab, () => window.__events.some((e) => e.type === 'canplay' || e.type === 'errordisplay'), undefined, 30_000);
  return tab;
}

const events = (tab, type) => tab.evaluate((type) => window.__events.filter((e) => e.type === type).map((e) => e.detail), type);

test('a picture without a decoder beside sound: the sound plays on, with one notice', { skip }, async () => {
  const tab = await open('ffv1_aac.mkv');
  await tab.evaluate(() => document.getElementById('v').play());
  await waitInPage(tab, () => document.getElementById('v').currentTime > 1, undefined, 15_000);
  assert.deepEqual(await events(tab, 'notice'), ["The picture of this file can't be shown here (ffv1); playing the sound only."]);
  assert.deepEqual(await events(tab, 'errordisplay'), []);
  await tab.close();
});

test('nothing decodable: the error screen says the player cannot read it', { skip }, async () => {
  const tab = await open('ffv1.mkv');
  assert.deepEqual(await events(tab, 'errordisplay'), ["Can't Play This"]);
  await tab.close();
});

test('a clip of one picture shows that picture and ends', { skip }, async () => {
  const tab = await open('one_frame.mp4');
  await tab.evaluate(() => document.getElementById('v').play());
  await waitInPage(tab, () => window.__events.some((e) => e.type === 'ended'), undefined, 15_000);
  const shown = await tab.evaluate(() => document.getElementById('v').player.videoRenderer.getCurrentFrame() !== null);
  assert.equal(shown, true);
  await tab.close();
});
