// The corpus through the desktop host, as a user meets it: the host under Xvfb driven by
// WebKitWebDriver, the corpus media folder added to the library through the GTK folder chooser,
// then a click on every row the library lists. A row passes when its medium plays (the clock
// reaches min(2 s, the end) or the medium ends, with pictures where it has a picture stream)
// without an error panel, or, for a file Debian's ffmpeg decodes nothing of, when an error is
// shown. Files of the folder the library never lists are counted apart. Not a CI stage (it drives
// a real window for minutes); run it with
//   xvfb-run -a -s "-screen 0 1600x1000x24" node tools/corpus/host_corpus.mjs
// (TAVELO_PLAYER_BIN names another host binary than build/native/src/tavelo-player).
import { rmSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { addFolderThroughChooser, sleep, startHost, waitFor } from '../../e2e/host/player_driving.mjs';
import { makeProfile } from '../../e2e/host/player_fixtures.mjs';
import { corpusDir, corpusFiles, ffmpegReference, printTable } from './corpus.mjs';

const PLAY_S = 2;
const FILE_WAIT_MS = 25_000;

// What the page shows for the active medium: the browser's own video element or the playback
// component, how far it played, pictures shown, and the page's error panel or the component's error.
const STATE = `
  const wrap = document.getElementById('plrWrap');
  const panel = document.querySelector('[data-error-text]');
  const component = wrap?.querySelector('vexi-player');
  const video = wrap?.querySelector('video');
  const element = component ?? video;
  // Which file the element plays: the component's File, or the video element's asset URL.
  const source = component ? (component.src?.name ?? '') : (() => { try { return decodeURIComponent(video?.src ?? ''); } catch { return ''; } })();
  const pictures = component ? (component.player?.getRenderHealth?.().framesPresented ?? 0)
    : (video?.getVideoPlaybackQuality?.().totalVideoFrames ?? video?.webkitDecodedFrameCount ?? 0);
  return {
    road: component ? 'component' : video ? 'video' : 'none',
    current: source.endsWith(arguments[0]),
    time: element?.currentTime ?? 0, duration: element?.duration ?? NaN, ended: element?.ended ?? false,
    pictures,
    error: panel?.textContent?.trim() || (component?.player?.getState?.() === 'error' ? 'component error' : null),
  };`;

// The library's list draws only the rows in view: its scroll box is walked from the top, collecting
// the rows' paths, until the row asked for (or, with none asked, the end) is drawn.
const WALK_ROWS = `
  const wanted = arguments[0];
  const seen = new Set();
  const first = document.querySelector('.tl-library-row');
  let box = first?.parentElement;
  while (box && box.scrollHeight <= box.clientHeight) box = box.parentElement;
  if (!box) return [...document.querySelectorAll('.tl-library-row')].map((row) => row.dataset.path);
  for (let top = 0; ; top += Math.max(40, box.clientHeight / 2)) {
    box.scrollTop = top;
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    for (const row of document.querySelectorAll('.tl-library-row')) seen.add(row.dataset.path);
    if (wanted && seen.has(wanted)) return [...seen];
    if (top >= box.scrollHeight) return [...seen];
  }`;

/** Clicks the row of `path` and watches it until it plays, fails or the wait ends. */
async function playRow(session, path) {
  // The medium before is closed first (the top bar's close, or the error panel's), so nothing of it is read.
  await session.execute(`
    const close = document.querySelector('[aria-label="Tutup / Minimize Video"]')
      ?? [...document.querySelectorAll('[role="alert"] button')].find((b) => b.textContent.trim() === 'Tutup');
    close?.click();`);
  await waitFor(session, `return !document.querySelector('#plrWrap video, #plrWrap vexi-player, [data-error-text]');`, [], 10_000);
  await session.run(WALK_ROWS, [path]);
  // Media events of the clicked file are recorded as they happen: a short file may end, and the page
  // move on to the next row, between two polls.
  await session.execute(`
    const name = arguments[1];
    const log = (window.__corpusSeen = { time: 0, ended: false, error: null, playing: false, pictures: 0 });
    const sourceOf = (element) => element.tagName === 'VEXI-PLAYER' ? (element.src?.name ?? '')
      : (() => { try { return decodeURIComponent(element.currentSrc || element.src || ''); } catch { return ''; } })();
    window.__corpusStop?.();
    const on = (event) => {
      const element = event.target;
      if (!(element instanceof HTMLMediaElement || element.tagName === 'VEXI-PLAYER')) return;
      if (!sourceOf(element).endsWith(name)) return;
      if (event.type === 'ended') log.ended = true;
      if (event.type === 'playing') log.playing = true;
      if (Number.isFinite(element.currentTime)) log.time = Math.max(log.time, element.currentTime);
      // WebKitGTK's video element counts no frames (and calls no frame callback) for a clip of a few
      // frames, though it shows them: one that holds a current picture has shown one.
      const pictures = element.tagName === 'VEXI-PLAYER' ? element.player?.getRenderHealth?.().framesPresented
        : Math.max(element.getVideoPlaybackQuality?.().totalVideoFrames ?? 0,
          element.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA && element.videoWidth > 0 ? 1 : 0);
      log.pictures = Math.max(log.pictures, pictures ?? 0);
    };
    const types = ['playing', 'timeupdate', 'ended', 'pause'];
    for (const type of types) window.addEventListener(type, on, true);
    window.__corpusStop = () => { for (const type of types) window.removeEventListener(type, on, true); };
    document.querySelector('[data-path="' + CSS.escape(arguments[0]) + '"]').click();`, [path, basename(path)]);
  const deadline = Date.now() + FILE_WAIT_MS;
  let state;
  let maxPictures = 0;
  for (;;) {
    state = await session.execute(STATE, [basename(path)]);
    const seen = await session.execute(`return window.__corpusSeen;`);
    if (seen.ended || seen.time > state.time) {
      state = { ...state, time: Math.max(state.time, seen.time), ended: state.ended || seen.ended, current: state.current || seen.playing };
    }
    if (!state.current && !state.error) {
      if (Date.now() > deadline) break;
      await sleep(200);
      continue;
    }
    if (state.current) maxPictures = Math.max(maxPictures, state.pictures);
    maxPictures = Math.max(maxPictures, seen.pictures);
    if (state.ended) break;
    const end = Number.isFinite(state.duration) && state.duration > 0 ? state.duration : Infinity;
    const played = state.time >= Math.min(PLAY_S, end - 0.3) || state.ended;
    if (state.error || (played && maxPictures > 0) || Date.now() > deadline) break;
    // Sound-only media have no pictures: a second more shows it plays on.
    if (played && state.time >= PLAY_S + 1) break;
    await sleep(200);
  }
  return { ...state, pictures: maxPictures };
}

function verdict(reference, r) {
  const decodable = reference.video > 0 || reference.audio > 0;
  if (r.failed) return [false, `driver failed: ${r.failed}`];
  if (!r.current && !r.error) return [false, `the medium never started (${r.road} element)`];
  const detail = `${r.road}, ${r.time.toFixed(2)} s of ${Number.isFinite(r.duration) ? r.duration.toFixed(2) : '?'} s, ${r.pictures} pictures`;
  if (r.error) return [!decodable, `error "${r.error.slice(0, 80)}"${decodable ? ' (ffmpeg decodes it)' : ''}; ${detail}`];
  const end = Number.isFinite(r.duration) && r.duration > 0 ? r.duration : Infinity;
  const problems = [];
  if (!decodable) problems.push('plays with nothing ffmpeg can decode, no error shown');
  if (!(r.time >= Math.min(PLAY_S, end - 0.3) || r.ended)) problems.push('did not play');
  if (reference.video > 0 && r.pictures === 0) problems.push('no picture shown');
  return [problems.length === 0, [...problems, detail].join('; ')];
}

export async function runHostCorpus() {
  const files = corpusFiles('media');
  const folder = join(corpusDir, 'media');
  const references = new Map(await Promise.all(files.map(async (f) => [f, await ffmpegReference(f)])));
  const profile = makeProfile();
  const host = await startHost(profile);
  const rows = [];
  let listed = [];
  try {
    const { session } = host;
    await addFolderThroughChooser(session, folder);
    // The library lists what its scan finds; it is settled once the count on its tab holds for 10 s.
    let count = -1;
    let since = Date.now();
    const started = Date.now();
    while (Date.now() - since < 10_000 && Date.now() - started < 300_000) {
      const now = await session.execute(`return document.querySelector('[role="tab"]')?.textContent.trim() ?? '';`);
      if (now !== count) {
        count = now;
        since = Date.now();
      }
      await sleep(500);
    }
    listed = (await session.run(WALK_ROWS, [null])).map((p) => resolve(p));
    for (const file of files) {
      if (!listed.includes(resolve(file))) continue;
      const result = await playRow(session, file).catch((error) => ({ failed: error.message.split('\n')[0] }));
      const [ok, detail] = verdict(references.get(file), result);
      rows.push({ file, ok, detail });
      console.log(`${ok ? 'pass' : 'FAIL'}  ${basename(file)}  ${detail}`);
    }
  } finally {
    await host.stop();
    rmSync(profile.root, { recursive: true, force: true });
  }
  const unlisted = files.filter((f) => !listed.includes(resolve(f)));
  console.log(`\nlibrary: ${listed.length} of ${files.length} files listed; not listed: ${unlisted.map((f) => basename(f)).join(', ') || 'none'}`);
  return printTable('host', 'corpus host (tavelo-player under Xvfb)', rows);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  runHostCorpus().then(({ unexpected }) => { process.exitCode = unexpected ? 1 : 0; });
}
