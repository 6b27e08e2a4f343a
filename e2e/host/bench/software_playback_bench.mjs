// Software-decoded playback in the real host under Xvfb, the single-thread engine beside the
// threaded one in one run: a 1080p30 MPEG-4 Part 2 AVI (a codec the browser does not decode, so
// the component decodes it in the engine) plays for WINDOW_S seconds, and the frames drawn, the
// frames dropped and the media time gone by are printed for each build, with the threaded/single
// ratio of frames drawn. The single-thread run starts the host with JSC_useSharedArrayBuffer=0,
// which keeps the page from sharing memory.
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';

import { addFolderThroughChooser, ROW, sleep, startHost, waitFor, waitForRow } from '../player_driving.mjs';
import { benchProfile, warm } from './bench_support.mjs';

const WINDOW_S = Number(process.env.TAVELO_BENCH_WINDOW_S ?? 10);
const COMPONENT = `document.querySelector('#plrWrap vexi-player')`;
const SAMPLE = `
  const v = ${COMPONENT};
  const stats = v.player.videoRenderer.getFrameStats();
  return { time: v.currentTime, presented: stats.presented, dropped: stats.dropped, software: v.player.isSoftwareDecoding(),
    threads: typeof SharedArrayBuffer === 'function' && v.player.demuxer?.module?.HEAPU8?.buffer instanceof SharedArrayBuffer };`;

function makeAvi(folder) {
  const path = join(folder, 'software 1080p.avi');
  execFileSync('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc2=size=1920x1080:rate=30:duration=${WINDOW_S + 20}`,
    '-c:v', 'mpeg4', '-q:v', '3', '-g', '60', '-an', path]);
  return path;
}

async function measure(folder, avi, profileEnv, sharedMemory) {
  const env = { ...profileEnv };
  if (!sharedMemory) env.JSC_useSharedArrayBuffer = '0';
  const host = await startHost({ env });
  try {
    await addFolderThroughChooser(host.session, folder);
    await waitForRow(host.session, avi);
    await host.session.execute(`${ROW}.click();`, [avi]);
    await waitFor(host.session, `const v = ${COMPONENT}; return v && !v.paused && v.currentTime > 1 && v.player?.getState() === 'playing';`, [], 60_000);
    const first = await host.session.execute(SAMPLE);
    const started = Date.now();
    await sleep(WINDOW_S * 1000);
    const last = await host.session.execute(SAMPLE);
    const wall = (Date.now() - started) / 1000;
    return { threads: last.threads, software: last.software, fps: (last.presented - first.presented) / wall,
      dropped: last.dropped - first.dropped, media: (last.time - first.time) / wall };
  } finally {
    await host.stop();
  }
}

const { profile, folder } = benchProfile();
try {
  const avi = makeAvi(folder);
  warm(avi);
  const single = await measure(folder, avi, profile.env, false);
  const threads = await measure(folder, avi, profile.env, true);
  for (const [name, r] of [['single', single], ['threads', threads]]) {
    console.log(`${name.padEnd(8)} threaded engine ${r.threads}, software ${r.software}: ${r.fps.toFixed(1)} frames drawn/s, `
      + `${r.dropped} dropped in ${WINDOW_S} s, ${r.media.toFixed(2)} s of media per second`);
  }
  console.log(`1080p30 MPEG-4 Part 2 in software, frames drawn threads/single: ${(threads.fps / single.fps).toFixed(2)}x`);
} finally {
  rmSync(profile.root, { recursive: true, force: true, maxRetries: 10 });
}
