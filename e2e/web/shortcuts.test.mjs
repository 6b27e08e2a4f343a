// Keyboard shortcuts in the built site: the events they send, what they prevent, and the speed
// setting surviving a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSite, waitInPage } from './browser.mjs';

// Records the page's bus events, and what a later (bubbling) key listener still sees.
const BUS_RECORDER = `(() => {
  window.__bus = [];
  window.__keysSeen = [];
  for (const name of ['tavelo-toggle-playback', 'tavelo-seek-relative', 'tavelo-volume-adjust', 'tavelo-toggle-mute',
    'tavelo-toggle-fullscreen', 'tavelo-toggle-pip', 'tavelo-seek-percent', 'tavelo-next-media', 'tavelo-prev-media', 'show-osd']) {
    window.addEventListener(name, (event) => window.__bus.push({ type: event.type, detail: event.detail ?? null }));
  }
  document.addEventListener('keydown', (event) => window.__keysSeen.push({ key: event.key, prevented: event.defaultPrevented }));
})();`;

const env = useSite();

async function openPage() {
  const page = await env.browser.context.newPage();
  await page.addInitScript(BUS_RECORDER);
  await page.goto(`${env.site.origin}/`);
  await waitInPage(page, () => !document.getElementById('tl-initial-loader'));
  return page;
}

const drain = (page) => page.evaluate(() => ({ bus: window.__bus.splice(0), seen: window.__keysSeen.splice(0) }));

test('keys send their events; without a medium the playback keys are left alone', async () => {
  const page = await openPage();
  for (const key of ['ArrowUp', 'ArrowDown', 'M', 'f', 'p', 'Control+f', ' ', 'ArrowRight', 'j', '5']) {
    await page.keyboard.press(key);
  }
  const { bus, seen } = await drain(page);
  assert.deepEqual(bus, [
    { type: 'tavelo-volume-adjust', detail: { delta: 0.05 } },
    { type: 'tavelo-volume-adjust', detail: { delta: -0.05 } },
    { type: 'tavelo-toggle-mute', detail: null },
    { type: 'tavelo-toggle-fullscreen', detail: null },
    { type: 'tavelo-toggle-pip', detail: null },
    { type: 'tavelo-toggle-fullscreen', detail: null }
  ]);
  // The arrows stop propagation; "m", "f" and "p" are prevented but still reach later listeners;
  // Space, the seek keys and digits pass untouched while nothing plays.
  const seenKeys = seen.filter((entry) => entry.key !== 'Control').map(({ key, prevented }) => `${key}:${prevented}`);
  assert.deepEqual(seenKeys, ['M:true', 'f:true', 'p:true', 'f:true', ' :false', 'ArrowRight:false', 'j:false', '5:false']);
  await page.close();
});

test('media keys work with no medium; typing into a text field triggers nothing', async () => {
  const page = await openPage();
  await page.keyboard.press('MediaPlayPause');
  await page.keyboard.press('MediaTrackNext');
  await page.keyboard.press('MediaTrackPrevious');
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.id = 'search';
    document.body.append(input);
  });
  await page.focus('#search');
  await page.keyboard.type('mfp.');
  const { bus } = await drain(page);
  assert.deepEqual(bus.map((event) => event.type), ['tavelo-toggle-playback', 'tavelo-next-media', 'tavelo-prev-media']);
  assert.equal(await page.inputValue('#search'), 'mfp.');
  await page.close();
});

test('the speed keys step within 0.25..2, show it, and the speed survives a reload', async () => {
  const page = await openPage();
  for (let i = 0; i < 5; i++) await page.keyboard.press('.');
  await page.keyboard.press('<');
  const { bus } = await drain(page);
  assert.deepEqual(bus.map((event) => event.detail.text), ['1.25x', '1.50x', '1.75x', '2.00x', '2.00x', '1.75x']);
  assert.deepEqual(bus[0].detail, { type: 'speed', icon: 'gauge', text: '1.25x' });
  await waitInPage(page, () => localStorage.getItem('tl_spd') === '1.75');
  await page.reload();
  await waitInPage(page, () => !document.getElementById('tl-initial-loader'));
  await page.keyboard.press(',');
  assert.deepEqual((await drain(page)).bus.map((event) => event.detail.text), ['1.50x']);
  await page.close();
});

test('leaving the page writes the queued speed even when no idle write-out ever ran', async () => {
  const page = await env.browser.context.newPage();
  // Idle callbacks never fire here, so only the unload flush can store the value.
  await page.addInitScript('window.requestIdleCallback = () => 0;');
  await page.goto(`${env.site.origin}/`);
  await waitInPage(page, () => !document.getElementById('tl-initial-loader'));
  const before = await page.evaluate(() => localStorage.getItem('tl_spd'));
  await page.keyboard.press('.');
  assert.equal(await page.evaluate(() => localStorage.getItem('tl_spd')), before, 'queued, not yet written');
  await page.reload();
  const expected = String(Math.min(2, Number(before ?? 1) + 0.25));
  assert.equal(await page.evaluate(() => localStorage.getItem('tl_spd')), expected);
  await page.close();
});
