// The player in the real host when things change under a playing medium: a focus rescan replaces
// the library's entries and then the video element fails, so the medium goes on in the playback
// component with the file the load obtained; and a Matroska file resumed in the video element
// plays on from its resume point instead of standing still there.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROW, addFolderThroughChooser, playRow, scrubTo, seekedTime, settled, startHost, waitFor, waitForRow } from './player_driving.mjs';
import { makeLongMkv, makeLongMp4, makeProfile } from './player_fixtures.mjs';

const VIDEO = `document.querySelector('#plrWrap video')`;

describe('the player in tavelo-player when the library or the element changes', () => {
  let profile;
  let host;
  let media;
  let mp4;
  let mkv;

  before(async () => {
    profile = makeProfile();
    media = join(profile.root, 'Media Folder');
    mkdirSync(media);
    mp4 = makeLongMp4(media);
    mkv = makeLongMkv(media);
    host = await startHost(profile);
    await addFolderThroughChooser(host.session, media);
  });

  after(async () => {
    await host?.stop();
    if (profile) rmSync(profile.root, { recursive: true, force: true, maxRetries: 10 });
  });

  test('after a focus rescan during playback, an element error escalates and the component plays the file', async () => {
    const { session } = host;
    await playRow(session, mp4);
    // A file added meanwhile: its row shows that the focus rescan ran and published a new list.
    const added = join(media, 'added later.mp4');
    copyFileSync(mp4, added);
    await session.execute(`window.dispatchEvent(new Event('focus'));`);
    await waitForRow(session, added);
    assert.equal(await session.execute(`return !${VIDEO}.paused;`), true, 'the medium plays on after the rescan');

    await session.execute(`${VIDEO}.dispatchEvent(new Event('error'));`);
    const outcome = await session.run(`
      let notice = false;
      for (let i = 0; i < 600; i++) {
        const text = document.getElementById('plrWrap').textContent;
        notice ||= text.includes('Memuat pemutar kompatibilitas...');
        if (text.includes('File media tidak ditemukan.')) return { notice, error: 'not found' };
        const component = document.querySelector('#plrWrap vexi-player');
        if (component && !component.paused && component.currentTime > 0.5) {
          return { notice, name: component.src?.name, file: component.src instanceof File };
        }
        await new Promise((done) => setTimeout(done, 100));
      }
      return { notice, error: 'timed out' };`);
    assert.deepEqual(outcome, { notice: true, name: 'long clip.mp4', file: true });
  });

  test('a Matroska file resumed in the video element plays on from its resume point', async () => {
    const { session } = host;
    await playRow(session, mkv);
    await settled(session);
    await scrubTo(session, 12);
    const landed = await seekedTime(session, 12);
    assert.ok(landed >= 12 && landed < 16, `scrubbed to ${landed}`);
    await session.execute(`document.getElementById('btnPlayPause').click();`);
    await waitFor(session, `return ${VIDEO}.paused;`);

    await session.navigate('tavelo://localhost/');
    await waitForRow(session, mkv);
    await session.execute(`${ROW}.click();`, [mkv]);
    const resumed = await waitFor(session, `const v = ${VIDEO}; return v && v.currentTime >= 11.5 && v.currentTime;`);
    assert.ok(resumed < 16, `resumed at ${resumed}`);
    const state = `{ time: v.currentTime, paused: v.paused, seeking: v.seeking, readyState: v.readyState,
      networkState: v.networkState, error: v.error?.message ?? null,
      buffered: Array.from({ length: v.buffered.length }, (_, i) => [v.buffered.start(i), v.buffered.end(i)]) }`;
    const later = await waitFor(session, `const v = ${VIDEO}; return v.currentTime > ${resumed} + 1 && ${state};`, [], 15_000)
      .catch(async () => session.execute(`const v = ${VIDEO}; return ${state};`));
    assert.equal(later.paused, false);
    assert.ok(later.time > resumed + 1, `stood still after resuming at ${resumed}: ${JSON.stringify(later)}`);
  });
});
