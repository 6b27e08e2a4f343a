// The player's road in the real host under Xvfb, as ratios measured in one run:
// (a) click on a library row to the first painted frame, beside a bare page with one <video> on
//     the same asset:// URL in the same engine, and beside mpv's whole-process time to its first
//     decoded frame; (b) a seek to 90 % of a 700 MB file to the next painted frame, beside the bare
//     <video> seek; (c) the first frame of a 2 GB MKV with an embedded subtitle track beside the
//     same file without it. Medians of ROUNDS alternated runs; the files are read once first so
//     every run finds them in the page cache.
import { execFileSync, spawnSync } from 'node:child_process';
import { rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { addFolderThroughChooser, freshPlayerPage, ROW, startHost, waitForRow } from '../player_driving.mjs';
import { benchProfile, median, ms, warm } from './bench_support.mjs';

const ROUNDS = Number(process.env.TAVELO_BENCH_ROUNDS ?? 3);
const FF = ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y'];
const ff = (args) => execFileSync('ffmpeg', [...FF, ...args]);

/** A 20 s 720p H.264/AAC segment at a high bit rate, looped by stream copy to about `megabytes`. */
function makeLargeMedia(folder) {
  const segment = join(folder, '.segment.mkv');
  ff(['-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=25:duration=20', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=20',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-b:v', '40M', '-maxrate', '40M', '-bufsize', '80M', '-g', '50', '-pix_fmt', 'yuv420p',
    '-c:a', 'aac', '-b:a', '96k', segment]);
  const segmentBytes = statSync(segment).size;
  const loops = (megabytes) => Math.max(1, Math.round((megabytes * 1e6) / segmentBytes) - 1);
  const mp4 = join(folder, 'seek 700 MB.mp4');
  ff(['-stream_loop', String(loops(700)), '-i', segment, '-c', 'copy', '-movflags', '+faststart', mp4]);

  // Subtitle cues every 10 s to the end, so the embedded walk has the whole file to read.
  const loopCount = loops(2000) + 1;
  const seconds = loopCount * 20;
  const srt = join(folder, '.cues.srt');
  const stamp = (s) => `${String(Math.floor(s / 3600)).padStart(2, '0')}:${String(Math.floor(s / 60) % 60).padStart(2, '0')}:${String(s % 60).padStart(2, '0')},000`;
  writeFileSync(srt, Array.from({ length: Math.floor(seconds / 10) }, (_, i) => `${i + 1}\n${stamp(i * 10)} --> ${stamp(i * 10 + 5)}\nBaris ${i + 1}\n`).join('\n'));
  const withSubs = join(folder, 'big with subtitles.mkv');
  const withoutSubs = join(folder, 'big without subtitles.mkv');
  ff(['-stream_loop', String(loopCount - 1), '-i', segment, '-i', srt, '-map', '0', '-map', '1', '-c', 'copy', '-c:s', 'srt', withSubs]);
  ff(['-stream_loop', String(loopCount - 1), '-i', segment, '-map', '0', '-c', 'copy', withoutSubs]);
  rmSync(segment);
  rmSync(srt);
  return { mp4, withSubs, withoutSubs };
}

// Page-side: the time of the next frame the element renders (its rendered-frame count grows;
// requestVideoFrameCallback never fires in this engine without compositing); with `seek`, of the
// first frame rendered after the element reports the seek done.
const NEXT_FRAME = `
  const frames = (video) => video.getVideoPlaybackQuality().totalVideoFrames;
  const painted = async (video) => {
    const before = frames(video);
    while (frames(video) <= before) await new Promise((r) => setTimeout(r, 2));
    return performance.now();
  };
  const nextFrame = (video, seek = false) => seek
    ? new Promise((resolve) => video.addEventListener('seeked', () => resolve(painted(video)), { once: true }))
    : painted(video);`;

/** Player: click on the row to the first painted frame (ms). */
async function playerFirstFrame(session, path) {
  await freshPlayerPage(session, path);
  return session.run(`${NEXT_FRAME}
    const start = performance.now();
    ${ROW.replace('arguments[0]', 'args[0]')}.click();
    let video = null;
    while (!(video = document.querySelector('#plrWrap video[src]'))) await new Promise((r) => requestAnimationFrame(r));
    return (await nextFrame(video)) - start;`, [path]);
}

/** Player: seek through the timeline to `fraction` of the medium, to the next painted frame (ms). */
async function playerSeek(session, path, fraction) {
  await freshPlayerPage(session, path);
  return session.run(`${NEXT_FRAME}
    ${ROW.replace('arguments[0]', 'args[0]')}.click();
    let video = null;
    while (!(video = document.querySelector('#plrWrap video[src]'))) await new Promise((r) => requestAnimationFrame(r));
    await nextFrame(video);
    const slider = document.getElementById('timelineScrubber');
    const start = performance.now();
    const done = nextFrame(video, true);
    slider.value = String(video.duration * args[1]);
    slider.dispatchEvent(new Event('input', { bubbles: true }));
    return (await done) - start;`, [path, fraction]);
}

/** A bare page in the same engine: one <video> on the same asset:// URL. */
async function bareVideo(session, path, fraction) {
  await session.navigate('tavelo://localhost/');
  return session.run(`${NEXT_FRAME}
    document.open();
    document.write('<!doctype html><html><body style="margin:0;background:#000"></body></html>');
    document.close();
    const video = document.createElement('video');
    video.playsInline = true;
    video.style.cssText = 'width:100vw;height:100vh';
    document.body.append(video);
    const start = performance.now();
    video.src = 'asset://localhost/' + encodeURIComponent(args[0]);
    video.play().catch(() => undefined);
    const first = (await nextFrame(video)) - start;
    if (!args[1]) return first;
    const seekStart = performance.now();
    const done = nextFrame(video, true);
    video.currentTime = video.duration * args[1];
    return (await done) - seekStart;`, [path, fraction]);
}

function mpvFirstFrame(path) {
  const start = process.hrtime.bigint();
  const result = spawnSync('mpv', ['--no-config', '--vo=null', '--ao=null', '--frames=1', '--really-quiet', path]);
  if (result.status !== 0) throw new Error(`mpv failed: ${result.stderr}`);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const { profile, folder } = benchProfile();
let host;
try {
  console.log('[player-bench] making the media (700 MB MP4, two 2 GB MKVs)...');
  const media = makeLargeMedia(folder);
  for (const path of Object.values(media)) warm(path);
  host = await startHost(profile);
  await addFolderThroughChooser(host.session, folder);
  await waitForRow(host.session, media.withoutSubs);

  const runs = { player: [], bare: [], mpv: [], seekPlayer: [], seekBare: [], withSubs: [], withoutSubs: [] };
  for (let round = 0; round < ROUNDS; round++) {
    runs.player.push(await playerFirstFrame(host.session, media.mp4));
    runs.bare.push(await bareVideo(host.session, media.mp4, 0));
    runs.mpv.push(mpvFirstFrame(media.mp4));
    runs.seekPlayer.push(await playerSeek(host.session, media.mp4, 0.9));
    runs.seekBare.push(await bareVideo(host.session, media.mp4, 0.9));
    runs.withSubs.push(await playerFirstFrame(host.session, media.withSubs));
    runs.withoutSubs.push(await playerFirstFrame(host.session, media.withoutSubs));
  }
  const m = Object.fromEntries(Object.entries(runs).map(([key, values]) => [key, median(values)]));
  console.log(`(a) row click to first frame: player ${ms(m.player)} | bare <video> ${ms(m.bare)} | ratio ${(m.player / m.bare).toFixed(2)} (goal <= 1.20)`);
  console.log(`    beside mpv --vo=null --ao=null --frames=1 (whole process) ${ms(m.mpv)} | ratio player/mpv ${(m.player / m.mpv).toFixed(2)}`);
  console.log(`(b) seek to 90 % of ${(statSync(media.mp4).size / 1e6).toFixed(0)} MB to next frame: player ${ms(m.seekPlayer)} | bare <video> ${ms(m.seekBare)} | ratio ${(m.seekPlayer / m.seekBare).toFixed(2)}`);
  console.log(`(c) first frame of ${(statSync(media.withSubs).size / 1e9).toFixed(1)} GB MKV: with subtitle track ${ms(m.withSubs)} | without ${ms(m.withoutSubs)} | ratio ${(m.withSubs / m.withoutSubs).toFixed(2)} (goal <= 1.10)`);
} finally {
  await host?.stop();
  rmSync(profile.root, { recursive: true, force: true, maxRetries: 10 });
}
