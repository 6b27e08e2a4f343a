// Shared helper of the page's browser tests: serves the built site (web/build) on loopback with a
// tiny static server, builds the module harness, and launches Debian's Chromium through
// playwright-core with a fresh profile.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, before } from 'node:test';

export const webDir = fileURLToPath(new URL('../../web/', import.meta.url));
export const siteDir = join(webDir, 'build');
const webRequire = createRequire(join(webDir, 'package.json'));
const { chromium } = webRequire('playwright-core');

const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
export const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--no-first-run', '--disable-quic', '--disable-sync'
];

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.wasm': 'application/wasm',
  '.woff2': 'font/woff2'
};

/** Resolves a URL path inside `root`, or null when it would leave it. */
function fileInside(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  const full = normalize(join(root, decoded));
  return full === root || full.startsWith(root.endsWith(sep) ? root : root + sep) ? full : null;
}

function isFile(path) {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

/**
 * Serves `root` like the static web host: files as they are, "/" as index.html, unknown paths as
 * 404.html with status 404. `extra` maps URL paths to [content type, body] (test-only files; read
 * at each request, so a test may change it). `headers(urlPath)` gives extra answer headers (the
 * static host's header rules); `onRequest(req)` sees every request.
 */
export async function serveSite({ root = siteDir, extra = {}, headers = () => ({}), onRequest = () => {} } = {}) {
  const server = createServer((req, res) => {
    onRequest(req);
    const urlPath = new URL(req.url, 'http://127.0.0.1').pathname;
    for (const [name, value] of Object.entries(headers(urlPath))) res.setHeader(name, value);
    if (extra[urlPath]) {
      const [type, body] = extra[urlPath];
      res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' }).end(body);
      return;
    }
    let file = fileInside(root, urlPath.endsWith('/') ? `${urlPath}index.html` : urlPath);
    let status = 200;
    if (!file || !isFile(file)) {
      file = join(root, '404.html');
      status = 404;
    }
    const type = CONTENT_TYPES[extname(file)] ?? 'application/octet-stream';
    res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store' }).end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      })
  };
}

/** Launches Chromium with a fresh profile; `close` ends it and removes the profile. */
export async function launchBrowser(options = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'tavelo-page-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    timeout: 60_000,
    ...options
  });
  return {
    context,
    async close() {
      await context.close().catch(() => undefined);
      rmSync(profile, { recursive: true, force: true });
    }
  };
}

/**
 * Builds the module harness: the page's own modules (store, persistence, cache manager, bridge)
 * bundled from the same sources as the site and exposed on `window.tavelo`, for operations the
 * site has no control for yet. Answers the files to serve under /__harness__/.
 */
export async function buildHarness() {
  const { build } = await import(pathToFileURL(webRequire.resolve('vite')).href);
  const { svelte } = await import(pathToFileURL(webRequire.resolve('@sveltejs/vite-plugin-svelte')).href);
  const outDir = mkdtempSync(join(tmpdir(), 'tavelo-harness-'));
  await build({
    configFile: false,
    root: webDir,
    logLevel: 'error',
    plugins: [svelte({ compilerOptions: { runes: true } })],
    resolve: { alias: { $lib: join(webDir, 'src/lib') } },
    build: {
      outDir,
      emptyOutDir: true,
      minify: false,
      lib: { entry: fileURLToPath(new URL('harness/hooks.js', import.meta.url)), formats: ['es'], fileName: () => 'hooks.js' },
      rolldownOptions: { output: { codeSplitting: false } }
    }
  });
  const files = {
    '/__harness__/': ['text/html; charset=utf-8', readFileSync(new URL('harness/harness.html', import.meta.url))],
    '/__harness__/hooks.js': ['text/javascript; charset=utf-8', readFileSync(join(outDir, 'hooks.js'))]
  };
  rmSync(outDir, { recursive: true, force: true });
  return files;
}

/**
 * Serves the site with the test-only `routes` (an object, or a function answering one) and
 * launches one browser for the calling test file, through that file's before and after hooks; the
 * answer holds `site` and `browser` once they ran.
 */
export function useSite(routes = {}, browserOptions = {}) {
  const env = {};
  before(async () => {
    env.site = await serveSite({ extra: typeof routes === 'function' ? await routes() : routes });
    env.browser = await launchBrowser(browserOptions);
  });
  after(async () => {
    await env.browser?.close();
    await env.site?.close();
  });
  return env;
}

/** `useSite` with the module harness. */
export function useHarnessSite() {
  return useSite(buildHarness);
}

/** A blank page of the site's origin, for tests that must leave the player page. */
export const BLANK_ROUTE = { '/__blank': ['text/html', '<!doctype html><title>blank</title>'] };

/** Waits until `predicate` (run in the page) is truthy. */
export function waitInPage(page, predicate, arg, timeout = 10_000) {
  return page.waitForFunction(predicate, arg, { timeout, polling: 20 });
}
