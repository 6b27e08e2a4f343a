// The page's own subtitle renderer in Chromium at fixed media times: which cues show, where the
// band stands, and the boxes the background setting gives (read back as computed styles). Also
// the subtitle menu's custom-file entry and offset buttons. The harness page carries no utility
// style sheet, so the menu's buttons are clicked by event, not by pointer position.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarnessSite, waitInPage } from './browser.mjs';
import { shellStandInScript } from './shell_stand_in.mjs';

const env = useHarnessSite();

const VTT = `WEBVTT

dia_1
00:00:10.000 --> 00:00:12.000
Hello

dia_2
00:00:11.000 --> 00:00:12.000
Hello

dia_3
00:00:11.000 --> 00:00:13.000
World

spec_1
00:00:11.000 --> 00:00:12.000 line:10% position:20% align:start
Sign
`;

/** A page with the test player; the renderer reads a stand-in element whose time the test sets. */
async function overlayPage(initScript) {
  const page = await env.browser.context.newPage();
  if (initScript) await page.addInitScript(initScript);
  await page.goto(`${env.site.origin}/__harness__/`);
  await waitInPage(page, () => window.tavelo);
  await page.evaluate(async (vtt) => {
    const t = window.tavelo;
    window.player = t.mountSubtitlePlayer(document.body);
    window.clock = document.createElement('div');
    window.clock.currentTime = 0;
    t.bindSubtitlePlayer({ activeElement: () => window.clock, playing: () => false, fontAttachments: () => new Map() });
    t.appStore.actVid = { name: 'Film.mkv', path: '/Film.mkv' };
    t.appStore.availableSubs.push({ id: 'vtt', label: 'VTT', kind: 'file', codec: 'vtt', rawContent: vtt });
    await t.activateSubtitleTrack('vtt');
    t.flushSync();
  }, VTT);
  return page;
}

/** Sets the look and the time, runs one frame step and answers what the overlay shows. */
function showAt(page, time, look = {}, hudVisible = false) {
  return page.evaluate(
    ({ time, look, hudVisible }) => {
      const t = window.tavelo;
      Object.assign(t.appStore, look);
      window.player.setHudVisible(hudVisible);
      window.clock.currentTime = time;
      t.startCueLoop();
      t.flushSync();
      const overlay = document.querySelector('[data-testid="subtitle-overlay"]');
      if (!overlay) return null;
      const area = document.querySelector('#player-area').getBoundingClientRect();
      const band = overlay.querySelector('[data-cue-band="auto"]');
      const autoBox = overlay.querySelector('[data-cue="auto"]');
      const placed = overlay.querySelector('[data-cue="positioned"]');
      const bandRect = band?.getBoundingClientRect();
      return {
        order: [...overlay.children].map((child) => child.dataset.cue ?? child.dataset.cueBand),
        autoHtml: autoBox?.querySelector('span').innerHTML ?? null,
        placedText: placed?.textContent ?? null,
        bandBottomPx: band ? Math.round(area.bottom - bandRect.bottom) : null,
        bandTopPx: band ? Math.round(bandRect.top - area.top) : null,
        autoBackground: autoBox ? getComputedStyle(autoBox).backgroundColor : null,
        autoBlur: autoBox ? getComputedStyle(autoBox).backdropFilter : null,
        placedBackground: placed ? getComputedStyle(placed.firstElementChild).backgroundColor : null,
        textColour: autoBox ? getComputedStyle(autoBox.querySelector('span')).color : null
      };
    },
    { time, look, hudVisible }
  );
}

test('auto cues merge once each and stack below the positioned cue; the offset moves the window', async () => {
  const page = await overlayPage();
  const both = await showAt(page, 11.5, { subOffset: 0 });
  assert.deepEqual(both.order, ['positioned', 'auto']);
  assert.equal(both.autoHtml, 'Hello<br>World', 'the same text twice shows once');
  assert.equal(both.placedText, 'Sign');

  // With an offset of 1.5 s the 10-12 s cue shows from media time 8.5 s to 10.5 s.
  const shown = [];
  for (const time of [8.4, 8.5, 10.5, 10.6]) shown.push((await showAt(page, time, { subOffset: 1.5 }))?.autoHtml ?? null);
  assert.deepEqual(shown, [null, 'Hello', 'Hello<br>World', 'World']);
  await page.close();
});

test('the band stands on the bottom at subPos 8 (lifted over the HUD) and hangs from the top at 60', async () => {
  const page = await overlayPage();
  // 450 px high, 16 px root font size: 8 % is 36 px, the lift 4.25rem is 68 px.
  const low = await showAt(page, 10.5, { subOffset: 0, subPos: 8 }, false);
  const lifted = await showAt(page, 10.5, { subPos: 8 }, true);
  const high = await showAt(page, 10.5, { subPos: 60 }, true);
  assert.equal(low.bandBottomPx, 36);
  assert.equal(lifted.bandBottomPx, 104);
  assert.equal(high.bandTopPx, 180, '60 hangs the band 40 % below the top');
  await page.close();
});

test('subBg 0 draws no box; 100 gives auto cues an opaque box and positioned cues 0.7', async () => {
  const page = await overlayPage();
  const clear = await showAt(page, 11.5, { subOffset: 0, subPos: 8, subBg: 0, subColor: '#fde047' });
  assert.equal(clear.autoBackground, 'rgba(0, 0, 0, 0)');
  assert.equal(clear.autoBlur, 'none');
  assert.equal(clear.placedBackground, 'rgba(0, 0, 0, 0)');
  assert.equal(clear.textColour, 'rgb(253, 224, 71)');
  const dark = await showAt(page, 11.5, { subBg: 100 });
  assert.equal(dark.autoBackground, 'rgb(0, 0, 0)');
  assert.equal(dark.autoBlur, 'blur(4px)');
  assert.equal(dark.placedBackground, 'rgba(0, 0, 0, 0.7)');
  await page.close();
});

test('the menu lists the tracks, takes the same picked file twice, and steps the offset', async () => {
  const page = await overlayPage();
  await page.evaluate(() => (window.tavelo.appStore.subOffset = 0, window.player.openMenu(), window.tavelo.flushSync()));
  const srt = { name: 'picked.srt', mimeType: 'text/plain', buffer: Buffer.from('1\n00:00:01,000 --> 00:00:02,000\nPicked\n') };
  for (let i = 0; i < 2; i++) {
    await page.setInputFiles('[data-testid="custom-subtitle-input"]', srt);
    await waitInPage(page, (count) => window.tavelo.appStore.availableSubs.length === count, 2 + i);
    await page.evaluate(() => (window.player.openMenu(), window.tavelo.flushSync()));
  }
  const tracks = await page.evaluate(() => window.tavelo.appStore.availableSubs.map((track) => [track.label, track.kind, track.codec]));
  assert.deepEqual(tracks, [['VTT', 'file', 'vtt'], ['[Lokal] picked.srt', 'file', 'srt'], ['[Lokal] picked.srt', 'file', 'srt']]);

  for (let i = 0; i < 3; i++) await page.dispatchEvent('button[title="Majukan 0.1 detik"]', 'click');
  assert.equal(await page.textContent('[data-testid="subtitle-offset"]'), '+0.3s');
  assert.equal(await page.evaluate(() => window.tavelo.appStore.subOffset), 0.3);

  await page.dispatchEvent('button:text-is("Nonaktifkan Subtitle")', 'click');
  assert.equal(await page.evaluate(() => window.tavelo.appStore.activeSubId), null);
  assert.equal(await page.evaluate(() => window.player.snapshot().menuOpen), false);

  // "Cari Online" proposes the cleaned title of the medium.
  await page.evaluate(() => (window.tavelo.appStore.actVid = { name: 'Film.Name.2019.1080p.WEB-DL.x264.mkv', path: '/x' }, window.player.openMenu(), window.tavelo.flushSync()));
  await page.dispatchEvent('button:text-is("Cari Online")', 'click');
  assert.deepEqual(await page.evaluate(() => window.player.snapshot()), { menuOpen: false, searchOpen: true, query: 'Film Name' });
  await page.close();
});

test('on the desktop host a picked path becomes a track; a cancelled dialog opens the browser chooser', async () => {
  const path = 'C:\\Subs\\Movie.id.srt';
  const page = await overlayPage(shellStandInScript({ files: { [path]: 64 }, dialogAnswers: [path, null] }));
  const openMenu = () => page.evaluate(() => (window.player.openMenu(), window.tavelo.flushSync()));
  await openMenu();
  await page.dispatchEvent('button:text-is("Muat File Subtitle Kustom")', 'click');
  await waitInPage(page, () => window.tavelo.appStore.availableSubs.length === 2);
  const picked = await page.evaluate(() => {
    const t = window.tavelo;
    const track = t.appStore.availableSubs[1];
    const dialog = window.__ipcCalls.find((call) => call.command === 'plugin:dialog|open').args.options;
    return { label: track.label, kind: track.kind, active: t.appStore.activeSubId === track.id, menu: window.player.snapshot().menuOpen, dialog };
  });
  assert.deepEqual(picked, {
    label: '[Lokal] Movie.id.srt', kind: 'file', active: true, menu: false,
    dialog: { directory: false, multiple: false, title: 'Pilih File Subtitle', filters: [{ name: 'Subtitle Files', extensions: ['srt', 'vtt', 'ass', 'ssa'] }] }
  });

  await openMenu();
  const chooser = page.waitForEvent('filechooser', { timeout: 10_000 });
  await page.dispatchEvent('button:text-is("Muat File Subtitle Kustom")', 'click');
  assert.equal((await chooser).isMultiple(), false);
  await page.close();
});

test('while playing, the frame loop follows the time and touches the overlay only when the cues change', async () => {
  const page = await overlayPage();
  const result = await page.evaluate(async () => {
    const t = window.tavelo;
    t.appStore.subOffset = 0;
    let playing = true;
    window.clock.currentTime = 10.2;
    t.bindSubtitlePlayer({ activeElement: () => window.clock, playing: () => playing, fontAttachments: () => new Map() });
    await t.activateSubtitleTrack('vtt');
    const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    await frames();
    const first = t.subtitleView.displayed;
    await frames();
    const unchanged = t.subtitleView.displayed === first;
    window.clock.currentTime = 11.5;
    await frames();
    const moved = t.subtitleView.displayed.map((cue) => cue.textHtml);
    playing = false;
    await frames();
    return { unchanged, moved, running: t.isCueLoopRunning?.() ?? null };
  });
  assert.deepEqual(result, { unchanged: true, moved: ['Sign', 'Hello<br>World'], running: false });
  await page.close();
});
