// The playback component on a test page in Chromium: a page is opened on a site that serves it at
// /__play__/ and the fixtures at /__fixtures__/<name>; the element gets the fixture as a File.
import { waitInPage } from './browser.mjs';

/**
 * A fresh tab with the element `#v` holding the fixture `name`; the events named in `types` are
 * recorded in window.__events. Waits until the element can play or shows its error screen.
 */
export async function openFixture(browser, site, name, types) {
  const tab = await browser.context.newPage();
  await tab.goto(`${site.origin}/__play__/`);
  await waitInPage(tab, () => customElements.get('vexi-player'));
  await tab.evaluate(async ({ name, types }) => {
    const bytes = await (await fetch(`/__fixtures__/${name}`)).arrayBuffer();
    const v = document.getElementById('v');
    window.__events = [];
    for (const type of types) {
      v.addEventListener(type, (e) => window.__events.push({ type, at: performance.now(), detail: e.detail instanceof Error ? e.detail.message : e.detail, softwareFallback: e.softwareFallback }));
    }
    v.src = new File([bytes], name, { lastModified: 1700000000000 });
  }, { name, types });
  await waitInPage(tab, () => window.__events.some((e) => e.type === 'canplay' || e.type === 'errordisplay'), undefined, 30_000);
  return tab;
}

/** The frame index drawn into the picture now shown (8 bars, bit i = bar i white). */
export const SHOWN_INDEX = `(() => {
  const frame = document.getElementById('v').player.videoRenderer.getCurrentFrame();
  if (!frame) return -1;
  const canvas = new OffscreenCanvas(128, 32);
  const ctx = canvas.getContext('2d');
  ctx.drawImage(frame, 0, 0, 128, 32);
  let index = 0;
  for (let bit = 0; bit < 8; bit++) if (ctx.getImageData(bit * 16 + 8, 16, 1, 1).data[0] > 128) index |= 1 << bit;
  return index;
})()`;
