// The settings dialog in Chromium: every control writes its store field, the stored values survive
// a reload, Escape closes the tutorial before the dialog, and a cancelled hard reset changes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarnessSite, waitInPage } from './browser.mjs';

const env = useHarnessSite();

async function openSettings(page) {
  await page.goto(`${env.site.origin}/__harness__/`);
  await waitInPage(page, () => window.tavelo);
  await page.evaluate(() => {
    const { mountSettingsDialog, toggleSettings, flushSync } = window.tavelo;
    mountSettingsDialog(document.body);
    toggleSettings();
    flushSync();
  });
}

const storeFields = (page) =>
  page.evaluate(() => {
    const s = window.tavelo.appStore;
    return {
      subSz: s.subSz, subBg: s.subBg, subPos: s.subPos, subColor: s.subColor, subOutline: s.subOutline,
      useCustomRenderer: s.useCustomRenderer, boost: s.boost, eqB: s.eqB, eqM: s.eqM, eqT: s.eqT,
      playbackSpeed: s.playbackSpeed, loopMode: s.loopMode, osKey: s.osKey
    };
  });

const pasteKey = (page, key) =>
  page.evaluate((value) => {
    const input = document.querySelector('#os-key-input');
    input.value = value;
    input.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertFromPaste', data: value }));
  }, key);

test('every control changes its store field and the values survive a reload', async () => {
  const page = await env.browser.context.newPage();
  await openSettings(page);
  await page.evaluate(() => {
    window.reloads = 0;
    window.addEventListener('tavelo-reload-subtitles', () => window.reloads++);
  });

  await page.fill('input[aria-label="Ukuran Huruf Subtitle"]', '150');
  await page.fill('input[aria-label="Latar Gelap Teks"]', '100');
  await page.fill('input[aria-label="Posisi Vertikal Subtitle"]', '60');
  await page.click('button[aria-label="Kuning"]');
  await page.click('label:has(input[aria-label="Toggle Subtitle Outline"])');
  await page.click('label:has(input[aria-label="Toggle Custom Subtitle Renderer"])');
  await page.click('label:has(input[aria-label="Toggle Cinematic Boost"])');
  await page.fill('input[aria-label="Bass Gain"]', '5');
  await page.fill('input[aria-label="Mid Gain"]', '-3');
  await page.fill('input[aria-label="Treble Gain"]', '15');
  await page.click('button:text-is("1.5x")');
  await page.click('label:has(input[aria-label="Toggle Loop Mode"])');

  // Typing alone stores nothing; a paste stores the key and the field gives way to the status line.
  await page.type('#os-key-input', 'typed');
  assert.equal((await storeFields(page)).osKey, '');
  await pasteKey(page, 'pasted-key-123');
  await waitInPage(page, () => document.querySelector('[data-testid="os-key-status"]'));
  assert.match(await page.textContent('[data-testid="os-key-status"]'), /Modul Pencarian Subtitle Aktif/);

  const expected = {
    subSz: 150, subBg: 100, subPos: 60, subColor: '#fde047', subOutline: false, useCustomRenderer: false,
    boost: true, eqB: 5, eqM: -3, eqT: 15, playbackSpeed: 1.5, loopMode: true, osKey: 'pasted-key-123'
  };
  assert.deepEqual(await storeFields(page), expected);
  assert.equal(await page.evaluate(() => window.reloads), 1, 'the renderer switch asks for the track again');
  assert.equal(await page.getAttribute('button:text-is("1.5x")', 'aria-pressed'), 'true');
  assert.equal(await page.textContent('[data-testid="speed-value"]'), '1.50x');

  // The key is sealed before it is queued: wait until its stored form is there, then leave.
  await waitInPage(page, () => {
    window.tavelo.persistence.flush();
    const stored = localStorage.getItem('tl_osKey');
    return stored !== null && !stored.includes('pasted-key-123');
  });
  await page.reload();
  await waitInPage(page, () => window.tavelo?.appStore.osKey !== '');
  assert.deepEqual(await storeFields(page), expected);

  // "Hapus Kunci" brings the field back and stores the empty key.
  await openSettings(page);
  await page.click('button:text-is("Hapus Kunci")');
  await waitInPage(page, () => document.querySelector('#os-key-input'));
  await waitInPage(page, () => (window.tavelo.persistence.flush(), localStorage.getItem('tl_osKey') !== null));
  await page.reload();
  await waitInPage(page, () => window.tavelo);
  await page.waitForTimeout(200);
  assert.equal((await storeFields(page)).osKey, '');
  await page.close();
});

test('speed set elsewhere highlights no button; the preview follows the size slider before release', async () => {
  const page = await env.browser.context.newPage();
  await openSettings(page);
  await page.evaluate(() => (window.tavelo.setPlaybackSpeed(1.75), window.tavelo.flushSync()));
  assert.equal(await page.textContent('[data-testid="speed-value"]'), '1.75x');
  assert.equal(await page.locator('button[aria-pressed="true"]:text-matches("x$")').count(), 0);

  const sizes = await page.evaluate(() => {
    const slider = document.querySelector('input[aria-label="Ukuran Huruf Subtitle"]');
    const text = document.querySelector('[data-testid="preview-text"]');
    window.tavelo.persistence.flush();
    const storedBefore = localStorage.getItem('tl_subSz');
    const sizeAt = (value) => {
      slider.value = value;
      slider.dispatchEvent(new Event('input', { bubbles: true }));
      window.tavelo.flushSync();
      return parseFloat(getComputedStyle(text).fontSize);
    };
    const small = sizeAt('50');
    const large = sizeAt('400');
    window.tavelo.persistence.flush();
    return { small, large, storedBefore, storedAfter: localStorage.getItem('tl_subSz') };
  });
  assert.ok(sizes.large > sizes.small, `the preview follows the movement: ${JSON.stringify(sizes)}`);
  assert.equal(sizes.storedAfter, sizes.storedBefore, 'the size is stored only on release');
  await page.close();
});

test('Escape closes the tutorial first, then the settings', async () => {
  const page = await env.browser.context.newPage();
  await openSettings(page);
  await page.click('button[aria-label="Tutorial API Key"]');
  assert.equal(await page.getAttribute('a:text-is("API Consumers")', 'rel'), 'noopener noreferrer');
  const open = () =>
    page.evaluate(() => ({
      settings: Boolean(document.querySelector('#tl-settings-title')),
      tutorial: Boolean(document.querySelector('#tl-tutorial-title'))
    }));
  assert.deepEqual(await open(), { settings: true, tutorial: true });
  await page.keyboard.press('Escape');
  assert.deepEqual(await open(), { settings: true, tutorial: false });
  await page.keyboard.press('Escape');
  assert.deepEqual(await open(), { settings: false, tutorial: false });

  // A click on the panel keeps the dialog, one on the backdrop closes it.
  await page.evaluate(() => (window.tavelo.toggleSettings(), window.tavelo.flushSync()));
  await page.dispatchEvent('[aria-labelledby="tl-settings-title"]', 'click');
  assert.deepEqual(await open(), { settings: true, tutorial: false });
  await page.dispatchEvent('[data-testid="settings-backdrop"]', 'click');
  assert.deepEqual(await open(), { settings: false, tutorial: false });
  await page.close();
});

test('a cancelled hard reset, from a blocking or an asynchronous confirm box, leaves everything as it was', async () => {
  for (const answer of ['false', 'Promise.resolve(false)']) {
    const page = await env.browser.context.newPage();
    await page.addInitScript(`window.confirm = (text) => { window.asked = text; return ${answer}; };`);
    await openSettings(page);
    await page.evaluate(() => localStorage.setItem('tl_subSz', '120'));
    await page.click('button[aria-label="Hard Reset Seluruh Cache"]');
    await waitInPage(page, () => window.asked);
    await page.waitForTimeout(100);
    const state = await page.evaluate(() => ({
      asked: window.asked,
      stored: localStorage.getItem('tl_subSz'),
      url: location.search,
      disabled: document.querySelector('button[aria-label="Hard Reset Seluruh Cache"]').disabled
    }));
    assert.match(state.asked, /^Apakah Anda yakin ingin melakukan Hard Reset seluruh cache browser\?\n\nSemua cache offline/);
    assert.deepEqual({ ...state, asked: undefined }, { asked: undefined, stored: '120', url: '', disabled: false });
    await page.close();
  }
});
