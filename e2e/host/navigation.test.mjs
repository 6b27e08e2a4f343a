// Window main shows only our own page: navigations to data:, file: and other addresses leave it
// on the player, a followed https link goes to the system's browser (here a recorder installed as
// the https handler of the test's own desktop profile), and local files are served only to
// requests of our page.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeFixtureFolder, makeMp4 } from './fixtures.mjs';
import { Driver } from './webdriver.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');

// A desktop profile whose https and mailto handler appends each address it is given to `opened`.
function makeOpenerProfile(root) {
  const data = join(root, 'data');
  const config = join(root, 'config');
  const opened = join(root, 'opened.txt');
  const recorder = join(root, 'record-url.sh');
  mkdirSync(join(data, 'applications'), { recursive: true });
  mkdirSync(config, { recursive: true });
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(recorder, 0o755);
  writeFileSync(join(data, 'applications', 'tavelo-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${recorder} %u\n` +
    'MimeType=x-scheme-handler/https;x-scheme-handler/mailto;\nNoDisplay=true\n');
  writeFileSync(join(config, 'mimeapps.list'), '[Default Applications]\n' +
    'x-scheme-handler/https=tavelo-test-browser.desktop\nx-scheme-handler/mailto=tavelo-test-browser.desktop\n');
  return { env: { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config }, opened };
}

const openedUrls = (file) => (existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);

async function waitFor(what, condition, ms = 5000) {
  const deadline = Date.now() + ms;
  for (;;) {
    if (await condition()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 100));
  }
}

describe('the navigation policy of window main', () => {
  let driver;
  let session;
  let folder;
  let profile;
  let ourUrl;

  before(async () => {
    folder = makeFixtureFolder();
    profile = makeOpenerProfile(folder);
    driver = await Driver.start({ env: profile.env });
    session = await driver.session(binary);
    await session.setScriptTimeout(30_000);
    ourUrl = await session.url();
    assert.match(ourUrl, /^tavelo:\/\/localhost\//);
  });

  after(async () => {
    await session?.close();
    driver?.stop();
  });

  test('data: and file: addresses leave the window on our page, whoever asks', async () => {
    const page = join(folder, 'foreign.html');
    writeFileSync(page, '<title>foreign</title><video></video>');
    const addresses = ['data:text/html,<title>foreign</title>', `file://${page}`];
    // As a drop or another program would.
    for (const address of addresses) {
      await session.navigateMayBeRefused(address);
      assert.equal(await session.url(), ourUrl, address);
    }
    // As a script or a link of the page would.
    for (const address of addresses) {
      await session.execute('location.href = arguments[0]', [address]);
      await new Promise((done) => setTimeout(done, 500));
      assert.equal(await session.url(), ourUrl, address);
      assert.equal(await session.execute('return typeof window.__TAVELO_SHELL__'), 'object', 'still our page');
    }
    // A frame cannot hold a foreign page either.
    const frame = await session.run(`
      const frame = document.createElement('iframe');
      frame.src = 'data:text/html,<p>foreign</p>';
      document.body.append(frame);
      await new Promise((done) => setTimeout(done, 500));
      let readable;
      try { readable = frame.contentDocument ? frame.contentDocument.URL : 'no document'; } catch (error) { readable = String(error); }
      frame.remove();
      return readable;`);
    assert.ok(!String(frame).startsWith('data:'), `the frame shows ${frame}`);
    assert.deepEqual(openedUrls(profile.opened), [], 'nothing was handed to the system');
  });

  test('a followed https link goes to the system browser and the window stays', async () => {
    await session.execute(`
      for (const [id, href, target] of arguments[0]) {
        const link = document.createElement('a');
        Object.assign(link, { id, href, textContent: id, target });
        link.style.cssText = 'position:fixed;left:10px;z-index:99999;display:block;padding:8px;background:#fff';
        link.style.top = 10 + document.querySelectorAll('a[id^=nav-test]').length * 40 + 'px';
        document.body.append(link);
      }`, [[['nav-test-same', 'https://example.org/same-window', ''],
      ['nav-test-blank', 'https://example.org/new-window', '_blank'],
      ['nav-test-file', 'file:///etc/hostname', '']]]);
    await session.click('#nav-test-same');
    await session.click('#nav-test-blank');
    await session.click('#nav-test-file');  // not in the opener scope: refused outright
    await waitFor('the opener', () => openedUrls(profile.opened).length >= 2);
    await new Promise((done) => setTimeout(done, 500));
    assert.deepEqual(openedUrls(profile.opened).sort(), ['https://example.org/new-window', 'https://example.org/same-window']);
    assert.equal(await session.url(), ourUrl);
    // A script's own window.open without a click opens nothing.
    await session.execute("window.open('https://example.org/popup'); document.querySelectorAll('a[id^=nav-test]').forEach((a) => a.remove());");
    await new Promise((done) => setTimeout(done, 500));
    assert.equal(openedUrls(profile.opened).length, 2);
  });

  test("asset:// answers our page's fetch but no request without our origin", async () => {
    const mp4 = makeMp4(folder);
    const outcome = await session.run(`
      const url = (path) => 'asset://localhost/' + encodeURIComponent(path);
      // An <img> sends no Origin: refused alike for a file that exists and one that does not, so
      // nothing tells them apart.
      const image = (src) => new Promise((done) => {
        const img = new Image();
        img.onload = () => done('load');
        img.onerror = () => done('error');
        img.src = src;
      });
      return {
        fetched: (await fetch(url(args[0]), { headers: { Range: 'bytes=0-7' } })).status,
        existing: await image(url(args[0])),
        missing: await image(url(args[0] + '.missing')),
      };`, [mp4]);
    assert.deepEqual(outcome, { fetched: 206, existing: 'error', missing: 'error' });
  });
});
