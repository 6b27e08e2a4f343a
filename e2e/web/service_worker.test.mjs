// The website's service worker in Chromium: precache, isolation, offline answers, vendor cache,
// upgrades; once on a host that applies the header rules and once on one that does not.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, serveSite, siteDir, waitInPage } from './browser.mjs';
import { headersForPath, parseHeadersFile } from '../../web/deploy/host_rules.js';

const SHELL = 'tavelo-shell-v3.1.1';
const VENDOR = 'tavelo-vendor-v3.1.1';
const rules = parseHeadersFile(readFileSync(join(siteDir, '_headers'), 'utf8'));
const workerSource = readFileSync(join(siteDir, 'service-worker.js'), 'utf8');

/**
 * Navigates through the worker. Now and then headless Chromium under the driver leaves such a
 * navigation pending (seen about once in ten runs on a loaded machine, also for a plain page),
 * so a navigation that does not reach its document in 10 s is started once more.
 */
async function navigate(page, go) {
  try {
    await go({ waitUntil: 'domcontentloaded', timeout: 10_000 });
  } catch (error) {
    if (error?.name !== 'TimeoutError') throw error;
    await go({ waitUntil: 'domcontentloaded', timeout: 20_000 });
  }
}

/** Opens the home page and waits until the service worker controls it. */
async function openControlledPage(context, origin) {
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await waitInPage(page, () => navigator.serviceWorker.controller !== null, undefined, 20_000);
  return page;
}

const cacheKeys = (page, name) =>
  page.evaluate(async (cacheName) => {
    const cache = await caches.open(cacheName);
    return (await cache.keys()).map((request) => new URL(request.url).pathname);
  }, name);

for (const withRules of [true, false]) {
  describe(`service worker on a host ${withRules ? 'with' : 'without'} the header rules`, () => {
    const methods = [];
    const extra = {
      // A stand-in for the playback component's module, so the vendor rule is seen without the engine build.
      '/vendor/vexi-player/vexi.wasm': ['application/wasm', Buffer.from([0, 97, 115, 109, 1, 0, 0, 0])]
    };
    let site;
    let browser;
    let page;

    before(async () => {
      site = await serveSite({
        extra,
        // The probe page stands for a page without the site's content policy (which admits no other origin).
        headers: (path) => (withRules && path !== '/__probe' ? headersForPath(rules, path) : {}),
        onRequest: (req) => methods.push(req.method)
      });
      browser = await launchBrowser();
      page = await openControlledPage(browser.context, site.origin);
    });
    after(async () => {
      await browser?.close();
      await site?.close();
    });

    test('the shell is precached, vendor files are not', async () => {
      const stored = await cacheKeys(page, SHELL);
      for (const path of ['/', '/index.html', '/404.html', '/manifest.json', '/assets/logo/favicon.svg']) {
        assert.ok(stored.includes(path), `${path} precached (stored: ${stored.join(" ")})`);
      }
      assert.ok(stored.some((path) => path.startsWith('/_app/immutable/')), 'build files precached');
      assert.ok(!stored.some((path) => path.includes('/vendor/') || path.endsWith('.wasm')), 'no vendor file precached');
      assert.ok(!stored.includes('/download/tavelo-player.exe'), 'a file the build lacks is not listed');
    });

    test('the page is cross-origin isolated after a reload', async () => {
      await navigate(page, (options) => page.reload(options));
      assert.equal(await page.evaluate(() => crossOriginIsolated), true);
    });

    test('a vendor file lands in the vendor cache on first use', async () => {
      assert.deepEqual(await cacheKeys(page, VENDOR), []);
      await page.evaluate(() => fetch('/vendor/vexi-player/vexi.wasm').then((answer) => answer.arrayBuffer()));
      await waitInPage(page, async () => (await (await caches.open('tavelo-vendor-v3.1.1')).keys()).length === 1);
    });

    test('a POST reaches the host', async () => {
      const before = methods.filter((method) => method === 'POST').length;
      await page.evaluate(() => fetch('/anything', { method: 'POST', body: 'x' }).then((answer) => answer.status));
      assert.equal(methods.filter((method) => method === 'POST').length, before + 1);
    });

    if (withRules) {
      test('a cross-origin font passes untouched', async () => {
        const fonts = createServer((_req, res) => {
          res.writeHead(200, { 'Content-Type': 'font/woff2', 'Access-Control-Allow-Origin': '*' }).end('font');
        });
        await new Promise((resolve) => fonts.listen(0, '127.0.0.1', resolve));
        const fontUrl = `http://localhost:${fonts.address().port}/face.woff2`;
        const probe = `${site.origin}/__probe`;
        extra['/__probe'] = ['text/html', '<!doctype html><title>probe</title>'];
        const probePage = await browser.context.newPage();
        await navigate(probePage, (options) => probePage.goto(probe, options));
        const answer = await probePage.evaluate(async (url) => {
          const response = await fetch(url);
          return { corp: response.headers.get('Cross-Origin-Resource-Policy'), cached: Boolean(await caches.match(url)) };
        }, fontUrl);
        await probePage.close();
        fonts.close();
        assert.deepEqual(answer, { corp: null, cached: false });
      });

      test('a newer build deletes the old caches when it activates', async () => {
        extra['/service-worker.js'] = ['text/javascript', workerSource.replaceAll('3.1.1', '3.1.2')];
        await page.evaluate(async () => {
          const changed = new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
          await (await navigator.serviceWorker.getRegistration()).update();
          await changed;
        });
        delete extra['/service-worker.js'];
        // Writes of answers the old worker was still handing out may land just after the deletion.
        await waitInPage(page, async ([shell, vendor]) => {
          const names = await caches.keys();
          return !names.includes(shell) && !names.includes(vendor);
        }, [SHELL, VENDOR]);
      });
    } else {
      test('offline, the home page and unknown addresses answer the cached shell', async () => {
        await site.close();
        await navigate(page, (options) => page.reload(options));
        assert.match(await page.title(), /^Tavelo Player/);
        await navigate(page, (options) => page.goto(`${site.origin}/never/cached/address`, options));
        assert.match(await page.title(), /^Tavelo Player/);
        assert.ok(await page.evaluate(() => Boolean(document.getElementById('tl-initial-loader') || document.querySelector('main'))));
      });
    }
  });
}
