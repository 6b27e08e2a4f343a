// The shell documents and the start-up of the built site: files, loader, theme, 404 fallback
// and the desktop-host start with a stand-in shell.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { BLANK_ROUTE, siteDir, useSite, waitInPage } from './browser.mjs';
import { shellStandInScript } from './shell_stand_in.mjs';

const TITLE = 'Tavelo Player | Offline Video Player - Pemutar Video Web & PC';

// Records when the loader is faded and removed, before any page script runs.
const LOADER_WATCH = `(() => {
  window.__loader = {};
  new MutationObserver(() => {
    const loader = document.getElementById('tl-initial-loader');
    if (loader && loader.classList.contains('loaded') && !window.__loader.fadedAt) window.__loader.fadedAt = performance.now();
    if (window.__loader.fadedAt && !loader && !window.__loader.removedAt) window.__loader.removedAt = performance.now();
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
})();`;

const env = useSite(BLANK_ROUTE);

describe('built files', () => {
  test('index.html, 404.html and version.json are what the host embeds', () => {
    const index = readFileSync(join(siteDir, 'index.html'), 'utf8');
    const notFound = readFileSync(join(siteDir, '404.html'), 'utf8');
    assert.deepEqual(JSON.parse(readFileSync(join(siteDir, '_app/version.json'), 'utf8')), { version: '3.1.1' });
    for (const html of [index, notFound]) {
      assert.match(html, /<html lang="id">/);
      assert.match(html, /<title>Tavelo Player \| Offline Video Player - Pemutar Video Web &amp; PC<\/title>/);
      assert.match(html, /http-equiv="Content-Security-Policy"[^>]*object-src 'none'/s);
      assert.match(html, /id="tl-initial-loader"/);
    }
    assert.match(index, /href="\.\/manifest\.json"/);
    assert.match(index, /\.\/_app\/immutable\/entry\/start\./);
    assert.match(notFound, /href="\/manifest\.json"/);
    assert.doesNotMatch(notFound, /"\.\/_app\//);
  });
});

describe('start-up in a browser', () => {
  test('the loader fades, is removed 400 ms later, and the page starts', async () => {
    const page = await env.browser.context.newPage();
    await page.addInitScript(LOADER_WATCH);
    await page.goto(`${env.site.origin}/`);
    await waitInPage(page, () => window.__loader.removedAt);
    const { fadedAt, removedAt } = await page.evaluate(() => window.__loader);
    assert.ok(removedAt - fadedAt >= 350, `removed ${removedAt - fadedAt} ms after the fade`);
    assert.equal(await page.title(), TITLE);
    assert.equal(await page.evaluate(() => localStorage.getItem('tl_app_version')), '3.1.1');
    await page.close();
  });

  test('an unknown address gets 404.html, which starts the same page', async () => {
    const page = await env.browser.context.newPage();
    const response = await page.goto(`${env.site.origin}/no/such/page`);
    assert.equal(response.status(), 404);
    await waitInPage(page, () => !document.getElementById('tl-initial-loader'));
    assert.equal(await page.title(), TITLE);
    await page.close();
  });

  test('the theme follows tl_drk, else the system preference', async () => {
    const cases = [
      { stored: 'false', scheme: 'dark', dark: false },
      { stored: 'true', scheme: 'light', dark: true },
      { stored: null, scheme: 'dark', dark: true },
      { stored: null, scheme: 'light', dark: false }
    ];
    for (const { stored, scheme, dark } of cases) {
      const page = await env.browser.context.newPage({ colorScheme: scheme });
      await page.emulateMedia({ colorScheme: scheme });
      // Storage is prepared on a blank page of the origin, so no running page flushes over it.
      await page.goto(`${env.site.origin}/__blank`);
      await page.evaluate((value) => (value === null ? localStorage.removeItem('tl_drk') : localStorage.setItem('tl_drk', value)), stored);
      await page.goto(`${env.site.origin}/`);
      // The theme script decides before the page script runs; the store keeps it.
      await waitInPage(page, () => !document.getElementById('tl-initial-loader'));
      const state = await page.evaluate(() => ({
        dark: document.documentElement.classList.contains('dark'),
        stored: localStorage.getItem('tl_drk')
      }));
      assert.equal(state.dark, dark, `tl_drk ${stored}, system ${scheme}`);
      await waitInPage(page, (expected) => localStorage.getItem('tl_drk') === expected, String(dark));
      await page.close();
    }
  });
});

describe('start-up in the desktop host', () => {
  test('with the shell global the page counts as desktop: slower fade, no service worker, only the adapter query', async () => {
    const page = await env.browser.context.newPage();
    await page.addInitScript(shellStandInScript());
    await page.addInitScript(LOADER_WATCH);
    await page.goto(`${env.site.origin}/`);
    await waitInPage(page, () => window.__loader.removedAt);
    // The website pages of this profile registered the worker; the desktop start-up removes it.
    await waitInPage(page, async () => (await navigator.serviceWorker.getRegistrations()).length === 0);
    const state = await page.evaluate(async () => ({
      fadedAt: window.__loader.fadedAt,
      calls: [...new Set(window.__ipcCalls.map((call) => call.command))]
    }));
    assert.ok(state.fadedAt >= 400, `faded at ${state.fadedAt} ms`);
    // The graphics detection asks the host for its adapter; nothing else is sent at start-up.
    assert.deepEqual(state.calls, ['get_native_gpu_hardware']);
    await page.close();
  });
});
