// Subtitles in the real tavelo-player under Xvfb: an MKV's compressed embedded ASS track shows
// in the page's own renderer with the settings dialog opened from the player, and libass (its
// worker and wasm served by the page's scheme) draws over a video played through asset://.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Driver } from './webdriver.mjs';
import { makeFixtureFolder } from './fixtures.mjs';
import { makeProfile } from './player_fixtures.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');

// 320x240 script: the first event fills the left half, the second is a line of text.
const ASS = `[Script Info]
ScriptType: v4.00+
PlayResX: 320
PlayResY: 240

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,7,0,0,0,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.00,0:01:00.00,Default,,0,0,0,,{\\pos(0,0)\\p1}m 0 0 l 160 0 160 240 0 240{\\p0}
Dialogue: 0,0:00:00.00,0:01:00.00,Default,,0,0,0,,Halo dari ASS
`;

// Page-side helpers, defined in every script that needs them.
const HELPERS = `
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
  const until = async (probe, tries = 100) => {
    for (let i = 0; i < tries; i++) { const value = probe(); if (value) return value; await sleep(100); }
    return null;
  };`;

describe('subtitles in tavelo-player', () => {
  let driver;
  let session;
  let folder;
  let profile;
  let webm;
  let mkv;

  before(async () => {
    folder = makeFixtureFolder();
    webm = join(folder, 'black.webm');
    mkv = join(folder, 'signs.mkv');
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=black:s=320x240:r=25:d=20',
      '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '100k', webm]);
    writeFileSync(join(folder, 'signs.ass'), ASS);
    execFileSync('mkvmerge', ['-q', '-o', mkv, webm, '--compression', '0:zlib', join(folder, 'signs.ass')]);
    // A profile of its own: settings stored by an earlier run (the own renderer off) must not carry over.
    profile = makeProfile();
    driver = await Driver.start({ env: profile.env });
    session = await driver.session(binary);
    await session.setScriptTimeout(60_000);
  });

  after(async () => {
    await session?.close();
    driver?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true, maxRetries: 10 });
    if (profile) rmSync(profile.root, { recursive: true, force: true, maxRetries: 10 });
  });

  test("an MKV's compressed ASS track shows in the page's renderer; the settings open from the player", async () => {
    const result = await session.run(`${HELPERS}
      const bytes = await (await fetch('asset://localhost/' + encodeURIComponent(arguments[0]))).blob();
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'signs.mkv', { type: 'video/x-matroska' }));
      const player = await until(() => document.getElementById('plrWrap'));
      player.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
      const overlay = await until(() => document.querySelector('[data-testid="subtitle-overlay"]'));
      const settings = [...document.querySelectorAll('button')].find((button) => button.getAttribute('aria-label') === 'Buka Pengaturan');
      settings?.click();
      const title = await until(() => document.querySelector('#tl-settings-title'));
      return { shown: overlay?.innerText.trim() ?? null, settings: title?.textContent ?? null };
    `, [mkv]);
    assert.deepEqual(result, { shown: 'Halo dari ASS', settings: 'Pengaturan Sistem' });
  });

  test('libass draws over a video played through asset://', async () => {
    const result = await session.run(`${HELPERS}
      const video = document.createElement('video');
      video.muted = true;
      video.style.cssText = 'position: fixed; left: 0; top: 0; width: 320px; height: 240px; z-index: 99999';
      const box = document.createElement('div');
      box.style.cssText = 'position: fixed; left: 0; top: 0; width: 320px; height: 240px; z-index: 99999';
      box.append(video);
      document.body.append(box);
      video.src = 'asset://localhost/' + encodeURIComponent(arguments[0]);
      await video.play();
      await until(() => video.videoWidth > 0 && video.currentTime > 0.1);
      await new Promise((loaded, failed) => {
        const script = Object.assign(document.createElement('script'), { src: './vendor/subtitles-octopus/subtitles-octopus.js' });
        script.onload = loaded;
        script.onerror = () => failed(new Error('renderer script did not load'));
        document.head.append(script);
      });
      const base = new URL('./vendor/subtitles-octopus/', document.baseURI).href;
      let error = null;
      const renderer = new SubtitlesOctopus({
        video, workerUrl: base + 'subtitles-octopus-worker.js', fallbackFont: base + 'default.woff2', subContent: arguments[1],
        onError: (event) => { error = String(event?.message ?? event?.type ?? event); }
      });
      const pixel = await until(() => {
        const canvas = renderer.canvas;
        if (error || !canvas?.width) return error ? { error } : null;
        const data = canvas.getContext('2d').getImageData(Math.floor(canvas.width / 4), Math.floor(canvas.height / 2), 1, 1).data;
        return data[3] > 200 ? [...data] : null;
      });
      renderer.dispose();
      box.remove();
      return pixel;
    `, [webm, ASS]);
    assert.deepEqual(result, [255, 255, 255, 255]);
  });
});
