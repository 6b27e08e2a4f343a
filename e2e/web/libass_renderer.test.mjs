// The libass renderer in Chromium over a playing VP9 WebM made at test time: it draws where the
// event is, it receives an MKV's font attachments, a missing script falls back to the page's own
// renderer, and a late libass failure of an older activation changes nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildHarness, launchBrowser, serveSite, siteDir, waitInPage } from './browser.mjs';

const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf';

// A 320x240 script whose one event fills the left half with white from 0 to 60 s.
const ASS = `[Script Info]
ScriptType: v4.00+
PlayResX: 320
PlayResY: 240

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,DejaVu Sans Mono,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,7,0,0,0,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.00,0:01:00.00,Default,,0,0,0,,{\\pos(0,0)\\p1}m 0 0 l 160 0 160 240 0 240{\\p0}
`;
const WORDS = ASS.replace(/^Dialogue: .*$/m, 'Dialogue: 0,0:00:00.00,0:01:00.00,Default,,0,0,0,,Teks ASS');
const SRT = '1\n00:00:00,000 --> 00:01:00,000\nOwn renderer line\n';

let dir;
let site;
let browser;

function tool(command, args) {
  try {
    execFileSync(command, args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (error) {
    throw new Error(`${command} failed (Debian packages ffmpeg and mkvtoolnix): ${error.stderr ?? error.message}`);
  }
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tavelo-libass-'));
  tool('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=black:s=320x240:r=25:d=2',
    '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '100k', 'video.webm']);
  writeFileSync(join(dir, 'signs.ass'), ASS);
  copyFileSync(FONT, join(dir, 'SignFont.ttf'));
  tool('mkvmerge', ['-q', '-o', 'fonts.mkv', 'video.webm', 'signs.ass', '--attachment-mime-type', 'font/ttf', '--attach-file', 'SignFont.ttf']);
  // The harness page lives one folder down, so the renderer's relative addresses point there too.
  const vendor = {};
  for (const [name, type] of [['subtitles-octopus.js', 'text/javascript'], ['subtitles-octopus-worker.js', 'text/javascript'],
    ['subtitles-octopus-worker.wasm', 'application/wasm'], ['default.woff2', 'font/woff2']]) {
    vendor[`/__harness__/vendor/subtitles-octopus/${name}`] = [type, readFileSync(join(siteDir, 'vendor', 'subtitles-octopus', name))];
  }
  const extra = {
    ...(await buildHarness()),
    ...vendor,
    '/__fixtures__/video.webm': ['video/webm', readFileSync(join(dir, 'video.webm'))],
    '/__fixtures__/fonts.mkv': ['video/x-matroska', readFileSync(join(dir, 'fonts.mkv'))]
  };
  site = await serveSite({ extra });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

/** A page whose test player plays the WebM; libass is chosen (own renderer off). */
async function playingPage(setup) {
  const page = await browser.context.newPage();
  page.consoleLines = [];
  page.on('console', (message) => page.consoleLines.push(message.text()));
  if (setup) await setup(page);
  await page.goto(`${site.origin}/__harness__/`);
  await waitInPage(page, () => window.tavelo);
  await page.evaluate(
    async ({ ass, words, srt }) => {
      const t = window.tavelo;
      window.player = t.mountSubtitlePlayer(document.body);
      const video = document.querySelector('#video');
      video.loop = true;
      video.src = '/__fixtures__/video.webm';
      window.fonts = new Map();
      t.bindSubtitlePlayer({ activeElement: () => video, playing: () => !video.paused, fontAttachments: () => window.fonts });
      t.appStore.actVid = { name: 'video.webm', path: '/video.webm' };
      t.appStore.useCustomRenderer = false;
      t.appStore.availableSubs.push(
        { id: 'signs', label: 'Signs', kind: 'embedded', codec: 'ass', rawContent: ass },
        { id: 'words', label: 'Words', kind: 'embedded', codec: 'ass', rawContent: words },
        { id: 'plain', label: 'Plain', kind: 'file', codec: 'srt', rawContent: srt }
      );
      await video.play();
    },
    { ass: ASS, words: WORDS, srt: SRT }
  );
  await waitInPage(page, () => document.querySelector('#video').videoWidth > 0 && document.querySelector('#video').currentTime > 0.1);
  return page;
}

test('libass draws the event into its canvas over the playing video', async () => {
  const page = await playingPage();
  await page.evaluate(() => window.tavelo.activateSubtitleTrack('signs'));
  await waitInPage(page, () => window.tavelo.libassInstance()?.canvas?.style.position === 'absolute', undefined, 20_000);
  // Left half white where the event is, right half untouched (transparent).
  const pixels = await waitInPage(
    page,
    () => {
      const canvas = window.tavelo.libassInstance().canvas;
      if (!canvas.width) return null;
      const context = canvas.getContext('2d');
      const at = (fx, fy) => [...context.getImageData(Math.floor(canvas.width * fx), Math.floor(canvas.height * fy), 1, 1).data];
      const left = at(0.25, 0.5);
      return left[3] > 200 ? { left, right: at(0.75, 0.5) } : null;
    },
    undefined,
    20_000
  ).then((handle) => handle.jsonValue());
  assert.ok(pixels.left[0] > 200 && pixels.left[1] > 200 && pixels.left[2] > 200, `white where the event is: ${pixels.left}`);
  assert.equal(pixels.right[3], 0, 'nothing drawn beside it');
  assert.deepEqual(await page.evaluate(() => window.tavelo.subtitleView.displayed.length), 0, 'the own renderer is idle');
  await page.close();
});

test("an MKV's font attachments reach libass", async () => {
  const page = await playingPage();
  const result = await page.evaluate(async () => {
    const t = window.tavelo;
    const blob = await (await fetch('/__fixtures__/fonts.mkv')).blob();
    window.fonts = await t.extractFontAttachments(new File([blob], 'fonts.mkv'));
    // Load the renderer's script, then watch what the page hands its constructor.
    await new Promise((resolve, reject) => {
      const script = Object.assign(document.createElement('script'), { src: './vendor/subtitles-octopus/subtitles-octopus.js' });
      script.onload = resolve;
      script.onerror = reject;
      document.head.append(script);
    });
    const Real = window.SubtitlesOctopus;
    window.SubtitlesOctopus = function (options) {
      window.octopusOptions = options;
      return new Real(options);
    };
    await t.activateSubtitleTrack('signs');
    const options = window.octopusOptions;
    const fontBytes = await (await fetch(options.fonts[0])).arrayBuffer();
    return {
      names: [...window.fonts.keys()],
      fonts: options.fonts,
      expected: [...window.fonts.values()],
      fontBytes: fontBytes.byteLength,
      worker: options.workerUrl,
      fallbackFont: options.fallbackFont,
      subContent: options.subContent.startsWith('[Script Info]')
    };
  });
  assert.deepEqual(result.names, ['SignFont.ttf']);
  assert.deepEqual(result.fonts, result.expected);
  assert.equal(result.fontBytes, readFileSync(FONT).byteLength);
  assert.equal(result.worker, `${site.origin}/__harness__/vendor/subtitles-octopus/subtitles-octopus-worker.js`);
  assert.equal(result.fallbackFont, `${site.origin}/__harness__/vendor/subtitles-octopus/default.woff2`);
  assert.equal(result.subContent, true);
  await page.close();
});

test('a missing renderer script falls back to the own renderer', async () => {
  const page = await playingPage((p) => p.route('**/subtitles-octopus.js', (route) => route.fulfill({ status: 404, body: '' })));
  await page.evaluate(() => window.tavelo.activateSubtitleTrack('words'));
  const state = await page.evaluate(() => ({
    active: window.tavelo.appStore.activeSubId,
    libass: window.tavelo.libassInstance(),
    cues: window.tavelo.subtitleView.displayed.map((cue) => cue.textHtml)
  }));
  assert.deepEqual(state, { active: 'words', libass: null, cues: ['Teks ASS'] });
  assert.ok(page.consoleLines.some((line) => line.startsWith('[Tavelo Subtitles] Falling back from SubtitlesOctopus:')));
  await page.close();
});

test('a libass failure that arrives after another track was chosen changes nothing', async () => {
  const page = await playingPage();
  const state = await page.evaluate(async () => {
    const t = window.tavelo;
    let lateError;
    window.SubtitlesOctopus = function (options) {
      lateError = options.onError;
      return { canvas: null, timeOffset: 0, dispose() {} };
    };
    await t.activateSubtitleTrack('signs');
    await t.activateSubtitleTrack('plain');
    const before = t.subtitleView.displayed.map((cue) => cue.textHtml);
    lateError(new Error('worker crashed late'));
    t.flushSync();
    return { before, after: t.subtitleView.displayed.map((cue) => cue.textHtml), active: t.appStore.activeSubId };
  });
  assert.deepEqual(state, { before: ['Own renderer line'], after: ['Own renderer line'], active: 'plain' });
  assert.ok(!page.consoleLines.some((line) => line.includes('fallback engaged')));
  await page.close();
});

test('an ASS track uses the own renderer while the own renderer is on or in the component tier', async () => {
  const page = await playingPage();
  const cases = await page.evaluate(async () => {
    const t = window.tavelo;
    const results = [];
    for (const [useCustomRenderer, activeEngineTier] of [[true, 'TIER_1_DIRECT'], [false, 'TIER_3_WASM']]) {
      Object.assign(t.appStore, { useCustomRenderer, activeEngineTier });
      await t.activateSubtitleTrack('words');
      results.push({ libass: t.libassInstance() !== null, cues: t.subtitleView.displayed.map((cue) => cue.textHtml) });
    }
    return results;
  });
  assert.deepEqual(cases, [{ libass: false, cues: ['Teks ASS'] }, { libass: false, cues: ['Teks ASS'] }]);
  await page.close();
});
