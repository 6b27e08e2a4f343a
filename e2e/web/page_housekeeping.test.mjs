// Housekeeping and the download dialog in Chromium, from the page's own modules on a page of the
// site's origin: origin-private files and the dialog's open and close rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarnessSite, waitInPage } from './browser.mjs';

const env = useHarnessSite();

async function openHarness(initScript) {
  const page = await env.browser.context.newPage();
  if (initScript) await page.addInitScript(initScript);
  await page.goto(`${env.site.origin}/__harness__/`);
  await waitInPage(page, () => window.tavelo);
  return page;
}

test('writeOriginPrivateFile replaces an existing file and refuses names the file system refuses', async () => {
  const page = await openHarness();
  const result = await page.evaluate(async () => {
    const { writeOriginPrivateFile } = window.tavelo;
    const first = await writeOriginPrivateFile('sub_1.srt', 'a much longer first content');
    const second = await writeOriginPrivateFile('sub_1.srt', new Blob(['short']));
    const root = await navigator.storage.getDirectory();
    const text = await (await (await root.getFileHandle('sub_1.srt')).getFile()).text();
    const refused = await Promise.all(['', '..', 'a/b'].map((name) => writeOriginPrivateFile(name, 'x')));
    return { first, second, text, refused };
  });
  assert.deepEqual(result, { first: true, second: true, text: 'short', refused: [false, false, false] });
  await page.close();
});

async function dialogPage(initScript) {
  const page = await openHarness(initScript);
  await page.evaluate(() => {
    const { mountDownloadDialog, toggleDownloadDialog, flushSync } = window.tavelo;
    mountDownloadDialog(document.body);
    toggleDownloadDialog(true);
    flushSync();
  });
  return page;
}

const dialogShown = (page) => page.evaluate(() => Boolean(document.querySelector('[role="dialog"]')));
const reopen = (page) => page.evaluate(() => (window.tavelo.toggleDownloadDialog(true), window.tavelo.flushSync()));

test('the download dialog closes on the backdrop, Escape and the close button, not on the card', async () => {
  const page = await dialogPage();
  assert.equal(await dialogShown(page), true);
  assert.equal(await page.getAttribute('[role="dialog"]', 'aria-labelledby'), 'tl-download-title');
  assert.equal(await page.textContent('#tl-download-title').then((text) => text.replace(/\s+/g, ' ').trim()), 'Tavelo Player Desktop v3.1.1');
  assert.equal(await page.getAttribute('a[download]', 'download'), 'tavelo-player.exe');
  assert.equal(await page.getAttribute('a[target="_blank"]', 'rel'), 'noopener noreferrer');

  await page.dispatchEvent('[role="dialog"]', 'click');
  assert.equal(await dialogShown(page), true, 'a click inside the card keeps it open');
  await page.dispatchEvent('[data-testid="download-backdrop"]', 'click');
  assert.equal(await dialogShown(page), false, 'a click on the backdrop closes it');

  await reopen(page);
  await page.keyboard.press('Escape');
  assert.equal(await dialogShown(page), false, 'Escape anywhere closes it');

  await reopen(page);
  await page.click('button[aria-label="Tutup"]');
  assert.equal(await dialogShown(page), false, 'the close button closes it');
  await page.close();
});

test('on a Mac the download dialog never shows', async () => {
  const page = await dialogPage(`Object.defineProperty(navigator, 'userAgent', { get: () => 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/537.36' });
    Object.defineProperty(navigator, 'platform', { get: () => 'MacIntel' });
    Object.defineProperty(navigator, 'userAgentData', { get: () => ({ platform: 'macOS' }) });`);
  assert.equal(await dialogShown(page), false);
  await page.close();
});
