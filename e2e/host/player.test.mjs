// The player in the real host under Xvfb: a folder added through the sidebar's native chooser,
// its MP4 and its MKV (embedded SRT, chapters) played through asset:// with a painted frame,
// one native seek hint per seek, and the resume point surviving a restart of the host.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { addFolderThroughChooser, playRow, scrubTo, seekedTime, settled, sleep, startHost, waitFor } from './player_driving.mjs';
import { SUBTITLE_LINE, makeLongMp4, makeMkvWithSubtitles, makeProfile, pixelsOf } from './player_fixtures.mjs';

const TELEMETRY_EPOCH = `
  const response = await fetch('ipc://localhost/get_system_performance_telemetry', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
  return (await response.json()).engine.current_seek_epoch;`;

const currentTime = (session) => session.execute(`return document.querySelector('#plrWrap video').currentTime;`);

describe('the player in tavelo-player', () => {
  let profile;
  let host;
  let mp4;
  let mkv;

  before(async () => {
    profile = makeProfile();
    const media = join(profile.root, 'Media Folder');
    mkdirSync(media);
    mp4 = makeLongMp4(media);
    mkv = makeMkvWithSubtitles(media);
    host = await startHost(profile);
    await addFolderThroughChooser(host.session, media);
  });

  after(async () => {
    await host?.stop();
    if (profile) rmSync(profile.root, { recursive: true, force: true, maxRetries: 10 });
  });

  test('an H.264/AAC MP4 of the library folder plays through asset:// and paints its frame', async () => {
    const playing = await playRow(host.session, mp4);
    assert.match(playing.src, /^asset:\/\/localhost\//);
    await sleep(700);
    const box = await host.session.execute(`
      const video = document.querySelector('#plrWrap video');
      const r = video.getBoundingClientRect();
      const scale = Math.min(r.width / video.videoWidth, r.height / video.videoHeight);
      const w = video.videoWidth * scale, h = video.videoHeight * scale;
      return { x: r.left + (r.width - w) / 2, y: r.top + (r.height - h) / 2, w, h, dpr: devicePixelRatio };`);
    const points = [];
    for (const fx of [0.3, 0.5, 0.7]) for (const fy of [0.35, 0.5, 0.65]) points.push([(box.x + box.w * fx) * box.dpr, (box.y + box.h * fy) * box.dpr]);
    const pixels = pixelsOf(await host.session.screenshot(), points);
    const distinct = new Set(pixels.map((rgb) => rgb.join(','))).size;
    const bright = pixels.filter(([r, g, b]) => r + g + b > 90).length;
    assert.ok(distinct >= 3 && bright >= 3, `picture not painted: ${JSON.stringify(pixels)}`);
  });

  test('each seek of the HUD sends one native seek hint', async () => {
    // From a known point: a slow first test may have let the clip play close to its end.
    await settled(host.session);
    await scrubTo(host.session, 2);
    await seekedTime(host.session, 2);
    const epoch = await host.session.run(TELEMETRY_EPOCH);
    const before = await currentTime(host.session);
    await host.session.execute(`document.getElementById('btnForward').click();`);
    // The step settles after the burst's pause; a loaded machine may take a while to land it.
    const stepped = await waitFor(host.session, `
      const time = document.querySelector('#plrWrap video').currentTime;
      return time >= arguments[0] + 9 && { time };`, [before], 10_000).catch(() => null);
    assert.ok(stepped, `the forward step from ${before} did not move the element`);
    assert.equal(await host.session.run(TELEMETRY_EPOCH), epoch + 1);

    await scrubTo(host.session, 15);
    const time = await seekedTime(host.session, 15);
    assert.ok(time >= 15 && time < 17, `seeked to ${time}`);
    assert.equal(await host.session.run(TELEMETRY_EPOCH), epoch + 2);
  });

  test('the MKV plays with its embedded subtitle track and chapters', async () => {
    await playRow(host.session, mkv);
    const seen = await waitFor(host.session, `
      const menuDot = document.querySelector('#btnSubtitles span') !== null;
      const chapters = document.querySelectorAll('[data-chapter]').length;
      const line = document.getElementById('plrWrap').textContent.includes(arguments[0]);
      return menuDot && chapters === 2 && line && { menuDot, chapters, line };`, [SUBTITLE_LINE]);
    assert.deepEqual(seen, { menuDot: true, chapters: 2, line: true });
  });

  test('a dropped file has no path on disk and plays from memory', async () => {
    const played = await host.session.run(`
      const bytes = await (await fetch('asset://localhost/' + encodeURIComponent(args[0]))).blob();
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'dropped.mkv', { type: 'video/x-matroska' }));
      document.getElementById('plrWrap').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
      for (let i = 0; i < 200; i++) {
        const video = document.querySelector('#plrWrap video');
        if (video && video.src.startsWith('blob:') && video.currentTime > 0.3) return { src: 'blob', escalated: document.querySelector('vexi-player') !== null };
        await new Promise((done) => setTimeout(done, 50));
      }
      return null;`, [mkv]);
    assert.deepEqual(played, { src: 'blob', escalated: false });
  });

  test('the resume point survives a restart of the host', async () => {
    await playRow(host.session, mp4);
    // The click resumes at an earlier point: the scrub comes after the metadata and that seek.
    await settled(host.session);
    await scrubTo(host.session, 12);
    const landed = await seekedTime(host.session, 12);
    assert.ok(landed >= 12 && landed < 16, `scrubbed to ${landed}`);
    await host.session.execute(`document.getElementById('btnPlayPause').click();`);
    await waitFor(host.session, `return document.querySelector('#plrWrap video').paused;`);
    await host.stop();

    host = await startHost(profile);
    const resumed = await playRow(host.session, mp4);
    assert.ok(resumed.time >= 11.5 && resumed.time < 16, `resumed at ${resumed.time}`);
  });
});
