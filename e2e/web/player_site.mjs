// Serves the playback component's classes (bundled from web/player), the built engine module
// and generated media fixtures to Chromium, for the engine's browser tests.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, before } from 'node:test';
import { CHROMIUM_FLAGS, launchBrowser, serveSite, webDir } from './browser.mjs';

const repoRoot = fileURLToPath(new URL('../../', import.meta.url));
const webRequire = createRequire(join(webDir, 'package.json'));
export const engineDir = join(webDir, 'static', 'vendor', 'vexi-player');
const fixtureDir = join(repoRoot, 'build', 'fixtures');

const PAGE = '<!doctype html><html><head><meta charset="utf-8"><style>body{margin:0}#box{position:relative;width:200px;height:100px;overflow:hidden}</style></head>' +
  '<body><div id="box"><canvas id="video"></canvas><div id="subs"></div></div>' +
  '<script type="module">import * as vexi from "/__player__/player.js"; window.vexi = vexi; window.vexiReady = true;</script></body></html>';

async function buildBundle() {
  const { build } = await import(pathToFileURL(webRequire.resolve('vite')).href);
  const outDir = mkdtempSync(join(tmpdir(), 'tavelo-player-harness-'));
  await build({
    configFile: false,
    root: webDir,
    logLevel: 'error',
    build: {
      outDir,
      emptyOutDir: true,
      minify: false,
      lib: { entry: fileURLToPath(new URL('player_harness/entry.js', import.meta.url)), formats: ['es'], fileName: () => 'player.js' },
      rolldownOptions: { output: { codeSplitting: false } },
    },
  });
  const bundle = readFileSync(join(outDir, 'player.js'));
  rmSync(outDir, { recursive: true, force: true });
  return bundle;
}

/** Site, browser and fixtures for one test file; `env.skip` names what is missing. */
export function usePlayerSite(browserOptions = {}) {
  const env = {};
  before(async () => {
    if (!existsSync(join(engineDir, 'vexi.wasm'))) {
      env.skip = 'the engine module is not built (tools/build/10-wasm.sh)';
      return;
    }
    execFileSync('bash', [join(repoRoot, 'tools/fixtures/make-media-fixtures.sh'), fixtureDir], { stdio: 'pipe' });
    const extra = {
      '/__player__/': ['text/html; charset=utf-8', PAGE],
      '/__player__/player.js': ['text/javascript; charset=utf-8', await buildBundle()],
      '/__player__/vexi.js': ['text/javascript; charset=utf-8', readFileSync(join(engineDir, 'vexi.js'))],
      '/__player__/vexi.wasm': ['application/wasm', readFileSync(join(engineDir, 'vexi.wasm'))],
    };
    for (const name of readdirSync(fixtureDir)) {
      if (!name.startsWith('.')) extra[`/__fixtures__/${name}`] = ['application/octet-stream', readFileSync(join(fixtureDir, name))];
    }
    env.site = await serveSite({ extra });
    env.browser = await launchBrowser({
      args: [...CHROMIUM_FLAGS, '--autoplay-policy=no-user-gesture-required', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
      ...browserOptions,
    });
  });
  after(async () => {
    await env.browser?.close();
    await env.site?.close();
  });
  return env;
}

/** A page of the harness with the component's classes loaded. */
export async function openPlayerPage(env, context = env.browser.context) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`${env.site.origin}/__player__/`);
  await page.waitForFunction(() => window.vexiReady === true, null, { timeout: 30_000 });
  await page.evaluate(() => {
    window.vexi.setWasmUrl('/__player__/vexi.wasm');
    // A media source over a fetched fixture, as the page's file source answers reads.
    window.fixtureSource = async (name) => {
      const bytes = new Uint8Array(await (await fetch(`/__fixtures__/${name}`)).arrayBuffer());
      return {
        getKey: () => `fixture:${name}`,
        getSize: async () => bytes.length,
        read: async (offset, length) => bytes.subarray(offset, Math.min(bytes.length, offset + length)),
      };
    };
    // The frame index the fixtures draw: 8 bars, bar i white = bit i.
    window.frameIndex = (frame) => {
      const canvas = new OffscreenCanvas(frame.displayWidth, frame.displayHeight);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(frame, 0, 0);
      const row = ctx.getImageData(0, Math.floor(frame.displayHeight / 2), frame.displayWidth, 1).data;
      let index = 0;
      for (let bit = 0; bit < 8; bit++) {
        const x = Math.floor(((2 * bit + 1) * frame.displayWidth) / 16);
        if (row[x * 4 + 1] > 128) index |= 1 << bit;
      }
      return index;
    };
    // Counts the frames that exist: every frame handed out must be closed exactly once.
    window.frameLedger = { open: new Set(), doubleCloses: 0 };
    const proto = VideoFrame.prototype;
    const close = proto.close;
    const clone = proto.clone;
    proto.close = function () {
      if (!window.frameLedger.open.delete(this) && this.__tracked) window.frameLedger.doubleCloses++;
      return close.call(this);
    };
    proto.clone = function () {
      const copy = clone.call(this);
      window.track(copy);
      return copy;
    };
    window.track = (frame) => {
      frame.__tracked = true;
      window.frameLedger.open.add(frame);
      return frame;
    };
  });
  return { page, errors };
}
