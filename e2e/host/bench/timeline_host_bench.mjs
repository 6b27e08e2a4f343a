// The timeline panel in the real host under Xvfb, the file read through the proxy file (native range
// reads): time from the `t` key to the first and to all thumbnails, paused and while playing, and
// playback's dropped frames over 10 s with the strip filling against the same 10 s without it. The
// host plays MP4 and MKV in the web engine's own video element, so the component (and its timeline)
// is measured on AVI files of the same streams: ~700 MB and ~2 GB of 1080p H.264.
// TIMELINE_HOST_MEDIA=<folder> makes the media there once and keeps it (else in the profile);
// TIMELINE_BENCH_STEPS=1 prints each fill's log lines (info level and above) with their ms since `t`.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { addFolderThroughChooser, freshPlayerPage, ROW, startHost, waitForRow } from '../player_driving.mjs';
import { benchProfile, warm } from './bench_support.mjs';

const FF = ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y'];
const ff = (args) => execFileSync('ffmpeg', [...FF, ...args]);

const MEDIA = [['big 700 MB.avi', 4], ['big 2 GB.avi', 12]];

function makeMedia(folder) {
  const files = Object.fromEntries(MEDIA.map(([name]) => [name, join(folder, name)]));
  if (Object.values(files).every((path) => existsSync(path) && statSync(path).size > 0)) return files;
  const piece = join(folder, '.piece.avi');
  ff(['-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=30:duration=40', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=40',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '60', '-b:v', '35M', '-maxrate', '35M', '-bufsize', '70M',
    '-x264-params', 'nal-hrd=cbr', '-c:a', 'libmp3lame', piece]);
  for (const [name, times] of MEDIA) {
    const list = join(folder, '.list.txt');
    writeFileSync(list, `file '${piece}'\n`.repeat(times));
    ff(['-f', 'concat', '-safe', '0', '-i', list, '-c', 'copy', files[name]]);
    rmSync(list);
  }
  rmSync(piece);
  return files;
}

const COMPONENT = `document.querySelector('#plrWrap vexi-player')`;
const RUN = `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const find = () => ${COMPONENT};
  ${ROW.replace('arguments[0]', 'args[0]')}.click();
  while (!((find()?.player?.videoRenderer?.getFrameStats().presented ?? 0) > 0)) await frame();
  const v = find();
  // Presented frames counted through the presentation hook: the renderer's own count starts again
  // whenever its presentation loop restarts (a seek, buffering), so two readings of it cannot be subtracted.
  const renderer = v.player.videoRenderer;
  let presented = 0;
  const shown = renderer.onFramePresented;
  renderer.onFramePresented = (time) => { presented++; shown?.(time); };
  const stats = () => ({ presented, dropped: renderer.getFrameStats().dropped });
  const steps = [];
  if (args[2]) {
    const note = (level) => (tag, message) => steps.push({ at: performance.now(), text: level + ' ' + tag + ' ' + message });
    globalThis.__vexilog = { error: note('E'), warn: note('W'), info: note('I'), debug: note('D') };
    Vexi.setLogLevel(Vexi.LogLevel.INFO);
  }
  const cells = () => [...v.shadowRoot.querySelectorAll('.timeline-thumb')];
  const press = () => v.dispatchEvent(new KeyboardEvent('keydown', { key: 't', cancelable: true }));
  const fill = async () => {
    const t0 = performance.now();
    press();
    let first = NaN;
    while (performance.now() - t0 < 20000) {
      if (Number.isNaN(first) && cells().some((c) => c.classList.contains('shown'))) first = performance.now() - t0;
      const busy = v.shadowRoot.querySelector('.timeline-strip').hasAttribute('aria-busy');
      if (cells().length > 0 && !busy && cells().every((c) => !c.classList.contains('pending'))) break;
      await frame();
    }
    const noted = steps.splice(0).filter((step) => step.at >= t0 - 1 && !/\\[vexi:(Pump|VideoRenderer|Renderer|Controller|Seeker|Clock|Audio)/.test(step.text))
      .map((step) => ({ at: step.at - t0, text: step.text }));
    return { first, all: performance.now() - t0, steps: noted, count: cells().length, shown: cells().filter((c) => c.classList.contains('shown')).length };
  };
  const withStrip = args[1];
  let paused = null;
  if (withStrip) {
    v.pause();
    await sleep(3000);
    paused = await fill();
    press();
  }
  if (v.paused) await v.play().catch(() => undefined);
  await sleep(5000);
  const a = stats();
  const t1 = performance.now();
  const playing = withStrip ? await fill() : null;
  await sleep(Math.max(0, 10000 - (performance.now() - t1)));
  const b = stats();
  v.pause();
  return { paused, playing, dropped: b.dropped - a.dropped, presented: b.presented - a.presented, software: v.player.isSoftwareDecoding() };`;

const line = (text) => console.log(`[bench timeline host] ${text}`);
const showSteps = process.env.TIMELINE_BENCH_STEPS === '1';
function printSteps(label, fill) {
  if (!showSteps) return;
  line(`${label}: steps (ms since t)`);
  for (const step of fill.steps) console.log(`  ${step.at.toFixed(1).padStart(8)}  ${step.text}`);
}
const { profile, folder: profileFolder } = benchProfile();
const folder = process.env.TIMELINE_HOST_MEDIA || profileFolder;
mkdirSync(folder, { recursive: true });
let host;
try {
  line('making the media (~700 MB and ~2 GB AVI)...');
  const media = makeMedia(folder);
  for (const path of Object.values(media)) warm(path);
  host = await startHost(profile);
  await host.session.setScriptTimeout(120_000);
  await addFolderThroughChooser(host.session, folder);
  for (const [name, path] of Object.entries(media)) {
    await waitForRow(host.session, path);
    await freshPlayerPage(host.session, path);
    const r = await host.session.run(RUN, [path, true, showSteps]);
    await freshPlayerPage(host.session, path);
    const alone = await host.session.run(RUN, [path, false, false]);
    const strip = (f) => `first thumbnail ${f.first.toFixed(0)} ms after t (ratio to the 300 ms goal ${(f.first / 300).toFixed(2)}), ${f.shown} of ${f.count} in ${f.all.toFixed(0)} ms (ratio to the 2,000 ms goal ${(f.all / 2000).toFixed(2)})`;
    const rate = (x) => `${x.dropped} dropped of ${x.dropped + x.presented} frames`;
    line(`${name}, paused: ${strip(r.paused)}`);
    printSteps(`${name}, paused`, r.paused);
    line(`${name}, playing: ${strip(r.playing)}`);
    printSteps(`${name}, playing`, r.playing);
    line(`${name}: 10 s of playback (${r.software ? 'software' : 'WebCodecs'}) with the strip filling ${rate(r)}, without it ${rate(alone)}, dropped ratio ${(Math.max(1, r.dropped) / Math.max(1, alone.dropped)).toFixed(2)} (goal <= 1)`);
  }
  line('page memory: not measured in the host (WebKitGTK has no page memory measurement)');
} finally {
  await host?.stop();
  rmSync(profile.root, { recursive: true, force: true, maxRetries: 10 });
}
