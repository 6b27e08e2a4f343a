// The hard reset and the encrypted subtitle-service key, run from the page's own modules on a
// page of the site's origin (the settings dialog that offers them is not built yet), then checked
// against the built site after the reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarnessSite, waitInPage } from './browser.mjs';

const env = useHarnessSite();

async function openHarness(page, query = '') {
  await page.goto(`${env.site.origin}/__harness__/${query}`);
  await waitInPage(page, () => window.tavelo);
}

const storageState = (page) =>
  page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const files = [];
    for await (const name of root.keys()) files.push(name);
    return {
      local: Object.keys(localStorage).sort(),
      session: sessionStorage.length,
      files,
      databases: (await indexedDB.databases()).map((database) => database.name).sort(),
      caches: await caches.keys()
    };
  });

test('the subtitle-service key is stored encrypted and opens again after a reload', async () => {
  const page = await env.browser.context.newPage();
  await openHarness(page);
  await page.evaluate(() => window.tavelo.persistence.set('tl_osKey', 'my-secret-os-key'));
  await waitInPage(page, () => localStorage.getItem('tl_osKey') !== null);
  const stored = await page.evaluate(() => localStorage.getItem('tl_osKey'));
  assert.doesNotMatch(stored, /my-secret-os-key/);
  assert.equal(JSON.parse(stored).alg, 'AES-GCM');

  await page.reload();
  await waitInPage(page, () => window.tavelo?.appStore.osKey !== '');
  assert.equal(await page.evaluate(() => window.tavelo.appStore.osKey), 'my-secret-os-key');
  const keyInfo = await page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const request = indexedDB.open('tavelo_secrets');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const get = request.result.transaction('keys').objectStore('keys').get('settings_cipher_key');
          get.onsuccess = () => resolve({ extractable: get.result.extractable, type: get.result.type });
          get.onerror = () => reject(get.error);
        };
      })
  );
  assert.deepEqual(keyInfo, { extractable: false, type: 'secret' });
  await page.close();
});

test('a key stored in the clear by an older page is sealed at start', async () => {
  const page = await env.browser.context.newPage();
  await openHarness(page);
  await page.evaluate(() => localStorage.setItem('tl_osKey', JSON.stringify('legacy-key')));
  await page.reload();
  await waitInPage(page, () => window.tavelo?.appStore.osKey === 'legacy-key');
  await waitInPage(page, () => !localStorage.getItem('tl_osKey').includes('legacy-key'));
  await page.close();
});

test('a hard reset leaves every storage empty after the reload, whatever was still queued', async () => {
  const page = await env.browser.context.newPage();
  await openHarness(page, '?view=1#section');
  await page.evaluate(async () => {
    const { persistence, writeOriginPrivateFile, recordWatchProgress, setPlaybackSpeed } = window.tavelo;
    persistence.set('tl_osKey', 'secret-before-reset');
    setPlaybackSpeed(1.5);
    recordWatchProgress('Films/a.mkv', 40, 100, true);
    await writeOriginPrivateFile('font_Test.ttf', new Blob(['font']));
    await (await caches.open('tavelo-display')).put('/x', new Response('x'));
    sessionStorage.setItem('s', '1');
  });
  await waitInPage(page, () => localStorage.getItem('tl_osKey') !== null);
  const before = await storageState(page);
  assert.ok(before.local.includes('tl_history') && before.files.includes('font_Test.ttf') && before.caches.length === 1);
  assert.ok(before.databases.includes('tavelo_secrets'));

  const historyLength = await page.evaluate(() => history.length);
  // Values queued right before the reset, and the player's unload record, must not land.
  await page.evaluate(() => {
    const { persistence, recordWatchProgress } = window.tavelo;
    window.addEventListener('pagehide', () => recordWatchProgress('Films/b.mkv', 50, 100, true));
    persistence.set('tl_loop', true);
    void window.tavelo.hardReset();
  });
  await page.waitForURL((url) => url.searchParams.has('hard_reset'));
  const url = new URL(page.url());
  assert.equal(url.pathname, '/__harness__/');
  assert.deepEqual([...url.searchParams.keys()], ['hard_reset']);
  assert.equal(url.hash, '');
  assert.ok(Math.abs(Number(url.searchParams.get('hard_reset')) - Date.now()) < 60_000);
  await waitInPage(page, () => window.tavelo);
  await waitInPage(page, async () => (await indexedDB.databases()).length === 0);
  assert.deepEqual(await storageState(page), { local: [], session: 0, files: [], databases: [], caches: [] });
  // The page left by the reset is gone from the session history.
  assert.equal(await page.evaluate(() => history.length), historyLength);

  // The built site then starts with defaults: only its start-up marks are written.
  await page.goto(`${env.site.origin}/`);
  await waitInPage(page, () => localStorage.getItem('tl_drk') !== null && localStorage.getItem('tl_app_version'));
  assert.deepEqual((await storageState(page)).local, ['tl_app_version', 'tl_drk']);
  await page.close();
});
