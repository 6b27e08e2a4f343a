// The playback component in the real host under Xvfb: an AVI of the library folder (a legacy
// container, so the player picks "TIER_3_WASM") plays in `vexi-player` on the threaded engine (its
// memory shared with the decoders' workers) through the proxy file, whose reads are the host's
// native range reads, and a seek of the HUD lands where it was asked; the same
// AVI played again after an MP4 of the session plays in a new component just as the first time.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROW, addFolderThroughChooser, playRow, startHost, waitFor, waitForRow } from './player_driving.mjs';
import { makeLongMp4, makeProfile } from './player_fixtures.mjs';

const READS_SERVED = `
  const response = await fetch('ipc://localhost/get_system_performance_telemetry', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
  return (await response.json()).engine.total_reads_served;`;

// A 20 s, 320x240 MPEG-4 Part 2 / MP3 AVI.
function makeAvi(folder) {
  const path = join(folder, 'old film.avi');
  execFileSync('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=20', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=20',
    '-c:v', 'mpeg4', '-q:v', '4', '-g', '25', '-c:a', 'libmp3lame', '-b:a', '96k', path]);
  return path;
}

// 4 s of sound alone: AC-3 in RealMedia, WMA v2 in ASF.
function makeSoundOnly(folder) {
  return [['old tune.rm', 'ac3'], ['old tune.wma', 'wmav2']].map(([name, codec]) => {
    const path = join(folder, name);
    execFileSync('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y',
      '-f', 'lavfi', '-i', 'sine=frequency=440:duration=4', '-c:a', codec, '-b:a', '64k', path]);
    return path;
  });
}

const COMPONENT = `document.querySelector('#plrWrap vexi-player')`;

describe('the playback component in tavelo-player', () => {
  let profile;
  let host;
  let avi;
  let mp4;
  let soundOnly;

  before(async () => {
    profile = makeProfile();
    const media = join(profile.root, 'Media Folder');
    mkdirSync(media);
    avi = makeAvi(media);
    mp4 = makeLongMp4(media);
    soundOnly = makeSoundOnly(media);
    host = await startHost(profile);
    await addFolderThroughChooser(host.session, media);
  });

  after(async () => {
    await host?.stop();
    if (profile) rmSync(profile.root, { recursive: true, force: true, maxRetries: 10 });
  });

  test('an AVI of the library plays in the component on the threaded engine through the proxy file, and a seek lands', async () => {
    const readsBefore = await host.session.run(READS_SERVED);
    await waitForRow(host.session, avi);
    await host.session.execute(`${ROW}.click();`, [avi]);
    const playing = await waitFor(host.session, `
      const v = ${COMPONENT};
      return v && !v.paused && v.currentTime > 0.5 && v.player?.getState() === 'playing' &&
        { name: v.src?.name, file: v.src instanceof File, software: v.player.isSoftwareDecoding(),
          sharedMemory: typeof SharedArrayBuffer === 'function' && v.player.demuxer?.module?.HEAPU8?.buffer instanceof SharedArrayBuffer };`, [], 60_000);
    assert.deepEqual(playing, { name: 'old film.avi', file: true, software: true, sharedMemory: true });
    assert.ok((await host.session.run(READS_SERVED)) > readsBefore, 'the file was read through native range reads');
    // Under Xvfb the web engine's audio has no device and its clock may run ahead of real time, so the
    // checks below ask for a painted frame and a landed seek rather than a steady frame rate.
    await waitFor(host.session, `return (${COMPONENT}.player?.videoRenderer?.getFrameStats().presented ?? 0) > 0;`);
    await host.session.execute(`
      const slider = document.getElementById('timelineScrubber');
      slider.value = '12';
      slider.dispatchEvent(new Event('input', { bubbles: true }));`);
    const landed = await waitFor(host.session, `
      const v = ${COMPONENT};
      const shown = v.player?.videoRenderer?.getLastPresentedTime() ?? -1;
      return v.currentTime >= 12 && shown >= 12 && { time: v.currentTime, shown, state: v.player.getState() };`, [], 30_000);
    assert.ok(landed.shown < 14, `the first picture after the seek is at ${landed.shown} s`);
    assert.notEqual(landed.state, 'error');
  });

  test('the AVI played after an MP4 of the session plays in the component, with no error screen', async () => {
    await playRow(host.session, mp4);
    await waitForRow(host.session, avi);
    await host.session.execute(`${ROW}.click();`, [avi]);
    const state = await waitFor(host.session, `
      const v = ${COMPONENT};
      const screen = v?.shadowRoot?.querySelector('div.error');
      if (screen && !screen.hidden) return { error: screen.textContent };
      return v && !v.paused && v.currentTime > 0.5 && v.player?.getState() === 'playing'
        && { sw: v.getAttribute('sw'), software: v.player.isSoftwareDecoding() };`, [], 60_000);
    assert.deepEqual(state, { sw: 'auto', software: true });
    });

  test('t shows the timeline strip of the AVI while it plays; a thumbnail click seeks there', async () => {
    await waitFor(host.session, `return ${COMPONENT}?.player?.getState() === 'playing' || ${COMPONENT}?.player?.getState() === 'paused';`);
    await host.session.run(`const v = ${COMPONENT}; if (v.paused) await v.play(); return true;`);
    // Counted through the presentation hook: the renderer's own count starts again when buffering
    // restarts its presentation loop.
    await host.session.execute(`const r = ${COMPONENT}.player.videoRenderer; const shown = r.onFramePresented;
      window.__presentedDuringStrip = 0; r.onFramePresented = (t) => { window.__presentedDuringStrip++; shown?.(t); };`);
    await host.session.execute(`${COMPONENT}.dispatchEvent(new KeyboardEvent('keydown', { key: 't', cancelable: true }));`);
    const strip = await waitFor(host.session, `
      const cells = [...${COMPONENT}.shadowRoot.querySelectorAll('.timeline-thumb')];
      const busy = ${COMPONENT}.shadowRoot.querySelector('.timeline-strip').hasAttribute('aria-busy');
      return cells.length > 0 && !busy && cells.every((c) => !c.classList.contains('pending')) &&
        { count: cells.length, shown: cells.filter((c) => c.classList.contains('shown')).length,
          first: cells[0].querySelector('.timeline-time').textContent, last: cells.at(-1).querySelector('.timeline-time').textContent };`,
    [], 30_000);
    assert.deepEqual(strip, { count: 16, shown: 16, first: '00:00', last: '00:19' });
    // The picture went on while the strip filled.
    assert.ok((await host.session.run('return window.__presentedDuringStrip;')) > 0);
    await host.session.execute(`${COMPONENT}.shadowRoot.querySelectorAll('.timeline-thumb')[12].click();`);
    const landed = await waitFor(host.session, `
      const v = ${COMPONENT};
      return Math.abs(v.currentTime - 15.625) < 1 && v.player.getState() !== 'seeking' && { time: v.currentTime };`, [], 30_000);
    assert.ok(landed.time >= 15, `landed at ${landed.time}`);
    await host.session.execute(`${COMPONENT}.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));`);
    assert.equal(await host.session.run(`return ${COMPONENT}.shadowRoot.querySelector('.timeline-panel').hidden;`), true);
  });

  // The page's audio output was opened by the media before; with no sound device its destination
  // reports no channels, which the next medium's output set-up must take in its stride.
  test('sound-only RealMedia and WMA files played after the AVI play in the component', async () => {
    for (const path of soundOnly) {
      await waitForRow(host.session, path);
      await host.session.execute(`${ROW}.click();`, [path]);
      const state = await waitFor(host.session, `
        const panel = document.querySelector('[data-error-text]');
        if (panel) return { error: panel.textContent.trim() };
        const v = ${COMPONENT};
        return v?.src?.name === arguments[1] && v.currentTime > 0.5 && v.player?.getState() === 'playing' && { playing: true };`,
      [path, path.split('/').at(-1)], 60_000);
      assert.deepEqual(state, { playing: true }, path);
    }
  });
});
