// The online subtitle search in Chromium against a local fake of the service, on a page that
// carries the site's own Content-Security-Policy (with only the fake's loopback origin added):
// search, download and the new "online" track; no request without a key or a title; a failed
// download shows its reason; the key never reaches the download link or the console.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildHarness, launchBrowser, serveSite, siteDir, waitInPage } from './browser.mjs';

const KEY = 'test-key-4f2a9c';
const SRT = '1\n00:00:00,000 --> 00:00:30,000\nSelamat datang di Café\n';
const requests = [];
let fake;
let site;
let browser;

function utf16le(text) {
  return Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);
}

function startFakeService() {
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://fake');
    requests.push({ method: req.method, path: url.pathname, search: url.search, key: req.headers['api-key'] ?? null, referer: req.headers.referer ?? null });
    const cors = {
      'Access-Control-Allow-Origin': '*',
      'Access-Control-Allow-Headers': 'Api-Key, Content-Type, Accept',
      'Access-Control-Allow-Methods': 'GET, POST'
    };
    const json = (status, body) => res.writeHead(status, { ...cors, 'Content-Type': 'application/json' }).end(JSON.stringify(body));
    if (req.method === 'OPTIONS') return res.writeHead(204, cors).end();
    if (url.pathname === '/api/v1/subtitles') {
      const entry = (language, fileId, release) => ({ attributes: { language, release, download_count: 12, files: [{ file_id: fileId }] } });
      return json(200, { data: [entry('en', 100, 'English'), entry('id', 101, 'Film.2019.WEB'), entry('ind', 102)] });
    }
    if (url.pathname === '/api/v1/download') {
      let body = '';
      req.on('data', (chunk) => (body += chunk));
      req.on('end', () => {
        const { file_id: fileId } = JSON.parse(body);
        if (fileId === 102) return json(406, { message: 'You have downloaded your allowed 20 subtitles for 24h', requests: 21 });
        return json(200, { link: `${server.origin}/files/${fileId}.srt`, remaining: 19 });
      });
      return undefined;
    }
    if (url.pathname.startsWith('/files/')) return res.writeHead(200, { ...cors, 'Content-Type': 'application/x-subrip' }).end(utf16le(SRT));
    return json(404, { message: 'not found' });
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      server.origin = `http://127.0.0.1:${server.address().port}`;
      resolve(server);
    })
  );
}

/** The harness page with the site's own policy; only the fake's origin joins connect-src. */
function harnessWithSitePolicy(harness, fakeOrigin) {
  const index = readFileSync(join(siteDir, 'index.html'), 'utf8');
  const policy = index.match(/http-equiv="Content-Security-Policy"\s+content="([^"]+)"/)[1];
  const testPolicy = policy.replace('connect-src ', `connect-src ${fakeOrigin} `);
  const html = harness['/__harness__/'][1].toString().replace('<head>', `<head>\n<meta http-equiv="Content-Security-Policy" content="${testPolicy}" />`);
  return { policy, files: { ...harness, '/__harness__/policy.html': ['text/html; charset=utf-8', html] } };
}

let sitePolicy;
before(async () => {
  fake = await startFakeService();
  const { policy, files } = harnessWithSitePolicy(await buildHarness(), fake.origin);
  sitePolicy = policy;
  site = await serveSite({ extra: files });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await site?.close();
  await new Promise((resolve) => fake?.close(resolve));
});

async function searchPage(key) {
  const page = await browser.context.newPage();
  page.consoleLines = [];
  page.on('console', (message) => page.consoleLines.push(message.text()));
  await page.goto(`${site.origin}/__harness__/policy.html`);
  await waitInPage(page, () => window.tavelo);
  await page.evaluate(
    ({ key, endpoint }) => {
      const t = window.tavelo;
      localStorage.setItem('tl_osEndpoint', JSON.stringify(endpoint));
      window.player = t.mountSubtitlePlayer(document.body);
      const clock = document.createElement('div');
      clock.currentTime = 1;
      t.bindSubtitlePlayer({ activeElement: () => clock, playing: () => false, fontAttachments: () => new Map() });
      t.appStore.actVid = { name: 'Film.mkv', path: '/Film.mkv' };
      t.appStore.osKey = key;
      window.player.openSearch('Film Name');
      t.flushSync();
    },
    { key, endpoint: fake.origin }
  );
  return page;
}

const click = (page, selector) => page.dispatchEvent(selector, 'click');

test('the site policy admits the service and its download host', () => {
  const connect = sitePolicy.match(/connect-src ([^;]+)/)[1].split(/\s+/);
  assert.ok(connect.includes('https://api.opensubtitles.com'));
  assert.ok(connect.includes('https://www.opensubtitles.com'));
});

test('the policy is in force on the test page: another loopback origin is refused', async () => {
  const page = await searchPage(KEY);
  const blocked = await page.evaluate(
    () =>
      new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (event) => resolve(event.violatedDirective), { once: true });
        fetch('http://127.0.0.1:9/').catch(() => undefined);
      })
  );
  assert.equal(blocked, 'connect-src');
  await page.close();
});

test('without a key the dialog shows the notice and nothing is requested', async () => {
  requests.length = 0;
  const page = await searchPage('   ');
  assert.match(await page.textContent('[data-testid="online-no-key"]'), /OpenSubtitles API Key Belum Diatur/);
  assert.equal(await page.locator('input[placeholder="Masukkan judul film atau episode..."]').count(), 0);
  await click(page, 'button:text-is("Buka Pengaturan")');
  assert.deepEqual(await page.evaluate(() => [window.player.snapshot().searchOpen, window.tavelo.appStore.showStg]), [false, true]);
  assert.deepEqual(requests, []);
  await page.close();
});

test('search, download and the new online track; the key reaches only the service', async () => {
  requests.length = 0;
  const page = await searchPage(KEY);
  await click(page, 'button:text-is("Cari")');
  await waitInPage(page, () => document.querySelectorAll('[data-testid="online-result"]').length === 2);
  const rows = await page.$$eval('[data-testid="online-result"]', (items) => items.map((item) => item.innerText.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(rows, ['[OS] ID - Film.2019.WEB Bahasa: ID • 12 unduhan Terapkan', '[OS] IND - Default Bahasa: IND • 12 unduhan Terapkan']);

  await click(page, '[data-testid="online-result"]:first-child button');
  await waitInPage(page, () => window.tavelo.appStore.activeSubId === 'os_101');
  const state = await page.evaluate(async () => {
    const t = window.tavelo;
    t.flushSync();
    const root = await navigator.storage.getDirectory();
    const stored = await (await (await root.getFileHandle('sub_os_101.srt')).getFile()).text();
    return { track: t.appStore.availableSubs.at(-1), open: window.player.snapshot().searchOpen, stored, shown: t.subtitleView.displayed.map((cue) => cue.textHtml) };
  });
  assert.deepEqual(state.track, { id: 'os_101', label: '[OS] ID - Film.2019.WEB', kind: 'online', codec: 'srt', rawContent: SRT });
  assert.equal(state.open, false, 'a successful apply closes the dialog');
  assert.equal(state.stored, SRT);
  assert.deepEqual(state.shown, ['Selamat datang di Café']);

  const real = requests.filter((request) => request.method !== 'OPTIONS');
  assert.deepEqual(
    real.map(({ method, path, search, key }) => [method, path, search, key]),
    [
      ['GET', '/api/v1/subtitles', '?query=Film%20Name&languages=id,ind', KEY],
      ['POST', '/api/v1/download', '', KEY],
      ['GET', '/files/101.srt', '', null]
    ]
  );
  assert.ok(requests.every((request) => request.referer === null), 'no referrer is sent');
  assert.ok(page.consoleLines.every((line) => !line.includes(KEY)));
  await page.close();
});

test('a failed download shows its reason and adds nothing; typed titles go as typed, empty ones not at all', async () => {
  requests.length = 0;
  const page = await searchPage(KEY);
  await click(page, 'button:text-is("Cari")');
  await waitInPage(page, () => document.querySelectorAll('[data-testid="online-result"]').length === 2);
  await click(page, '[data-testid="online-result"]:nth-child(2) button');
  await waitInPage(page, () => document.querySelector('[data-testid="online-message"]'));
  assert.equal(
    await page.textContent('[data-testid="online-message"]'),
    'Gagal mengunduh subtitle: You have downloaded your allowed 20 subtitles for 24h'
  );
  assert.deepEqual(await page.evaluate(() => [window.tavelo.appStore.availableSubs.length, window.player.snapshot().searchOpen]), [0, true]);
  assert.ok(page.consoleLines.some((line) => line.includes('[Tavelo API] Failed to download online subtitle data.')));
  assert.ok(page.consoleLines.every((line) => !line.includes(KEY)));

  await page.fill('input[placeholder="Masukkan judul film atau episode..."]', ' 1917 ');
  await page.press('input[placeholder="Masukkan judul film atau episode..."]', 'Enter');
  await waitInPage(page, () => !document.querySelector('button:disabled'));
  await page.fill('input[placeholder="Masukkan judul film atau episode..."]', '   ');
  await click(page, 'button:text-is("Cari")');
  assert.match(await page.textContent('[data-testid="online-message"]'), /Judul pencarian kosong/);
  const searches = requests.filter((request) => request.method === 'GET' && request.path === '/api/v1/subtitles');
  assert.deepEqual(searches.map((request) => request.search), ['?query=Film%20Name&languages=id,ind', '?query=1917&languages=id,ind']);

  // Opening puts the focus in the title field, so Escape closes the dialog at once.
  await page.evaluate(() => (window.player.openSearch('Again'), window.tavelo.flushSync()));
  await waitInPage(page, () => document.activeElement?.placeholder === 'Masukkan judul film atau episode...');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.player.snapshot().searchOpen), false);
  await page.close();
});
