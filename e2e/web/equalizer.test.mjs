// The equaliser in Chromium: a tone played by a media element passes the chain of its context,
// and the bass and boost settings change what comes out (read with an analyser after the chain).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { buildHarness, CHROMIUM_FLAGS, launchBrowser, serveSite, waitInPage } from './browser.mjs';

/** A mono 16-bit WAV of a sine tone. */
function toneWav(frequency, amplitude, seconds = 4, rate = 48_000) {
  const frames = seconds * rate;
  const wav = Buffer.alloc(44 + frames * 2);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + frames * 2, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(frames * 2, 40);
  for (let i = 0; i < frames; i++) {
    wav.writeInt16LE(Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * frequency * i) / rate)), 44 + i * 2);
  }
  return wav;
}

let site;
let browser;
let page;

before(async () => {
  site = await serveSite({
    extra: {
      ...(await buildHarness()),
      '/__tone-100.wav': ['audio/wav', toneWav(100, 0.5)],
      '/__quiet-1000.wav': ['audio/wav', toneWav(1000, 0.02)]
    }
  });
  browser = await launchBrowser({ args: [...CHROMIUM_FLAGS, '--autoplay-policy=no-user-gesture-required'] });
  page = await browser.context.newPage();
  await page.goto(`${site.origin}/__harness__/`);
  await waitInPage(page, () => window.tavelo);
});
after(async () => {
  await browser?.close();
  await site?.close();
});

/** Plays `url` through a tracked context and answers the output level (RMS) for each settings record. */
function levelsFor(url, settingsList) {
  return page.evaluate(
    async ({ url, settingsList }) => {
      const { installAudioContextTracking, installEqualizerRouting, applyEqualizerSettings, equalizerChainOf } = window.tavelo;
      installAudioContextTracking();
      installEqualizerRouting(() => settingsList[0]);
      const element = new Audio(url);
      element.loop = true;
      const context = new AudioContext();
      context.createMediaElementSource(element).connect(context.destination);
      const analyser = context.createAnalyser();
      analyser.fftSize = 8192;
      equalizerChainOf(context).gain.connect(analyser);
      await element.play();
      const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
      const levels = [];
      const samples = new Float32Array(analyser.fftSize);
      for (const settings of settingsList) {
        applyEqualizerSettings(settings);
        await sleep(700);
        analyser.getFloatTimeDomainData(samples);
        levels.push(Math.sqrt(samples.reduce((sum, value) => sum + value * value, 0) / samples.length));
      }
      element.pause();
      await context.close();
      return levels;
    },
    { url, settingsList }
  );
}

const flat = { eqB: 0, eqM: 0, eqT: 0, boost: false };

test('bass at -15 dB takes most of a 100 Hz tone away', async () => {
  const [level, cut] = await levelsFor('/__tone-100.wav', [flat, { ...flat, eqB: -15 }]);
  assert.ok(level > 0.1, `tone plays through the chain (${level})`);
  assert.ok(cut < level * 0.4, `bass cut: ${cut} against ${level}`);
});

test('the boost raises a quiet tone', async () => {
  const [level, boosted] = await levelsFor('/__quiet-1000.wav', [flat, { ...flat, boost: true }]);
  assert.ok(level > 0.005, `quiet tone plays (${level})`);
  assert.ok(boosted > level * 1.3, `boost: ${boosted} against ${level}`);
});
