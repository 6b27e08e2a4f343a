// Media, profile folders and screen reading for the player's host tests (all made at test time).
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const FF = ['ffmpeg', '-nostdin', '-hide_banner', '-loglevel', 'error', '-y'];
const ff = (args) => execFileSync(FF[0], [...FF.slice(1), ...args]);

const LONG_CLIP = ['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=20', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=20',
  '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-g', '25', '-c:a', 'aac', '-b:a', '64k'];

// A 20 s, 320x240 H.264/AAC MP4 (index at the front).
export function makeLongMp4(folder, name = 'long clip.mp4') {
  const path = join(folder, name);
  ff([...LONG_CLIP, '-movflags', '+faststart', path]);
  return path;
}

// The same 20 s H.264/AAC clip in Matroska.
export function makeLongMkv(folder, name = 'long episode.mkv') {
  const path = join(folder, name);
  ff([...LONG_CLIP, '-f', 'matroska', path]);
  return path;
}

export const SUBTITLE_LINE = 'Halo dari trek bawaan';

// A 6 s H.264/AAC MKV with an embedded SRT track and two chapters.
export function makeMkvWithSubtitles(folder, name = 'episode.mkv') {
  const srt = join(folder, '.embedded.srt');
  const meta = join(folder, '.chapters.txt');
  writeFileSync(srt, `1\n00:00:00,200 --> 00:00:05,000\n${SUBTITLE_LINE}\n`);
  writeFileSync(meta, ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3000\ntitle=Awal\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=3000\nEND=6000\ntitle=Akhir\n');
  const path = join(folder, name);
  ff(['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=6', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=6',
    '-i', srt, '-i', meta, '-map', '0:v', '-map', '1:a', '-map', '2:s', '-map_chapters', '3',
    '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '64k', '-c:s', 'srt',
    '-metadata:s:s:0', 'language=ind', '-f', 'matroska', path]);
  return path;
}

// Data and config folders of one test run: the web engine's profile (library, history) lives in
// the data folder; GTK's recent files are off so the file chooser takes a typed path.
// A closed host's web and network processes may still write into the profile for a moment after the
// session ends, so its removal retries (rmSync's maxRetries) rather than fail the suite's clean-up.
export function makeProfile() {
  const root = mkdtempSync(join(tmpdir(), 'tavelo-player-profile-'));
  const config = join(root, 'config');
  mkdirSync(join(config, 'gtk-3.0'), { recursive: true });
  writeFileSync(join(config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-recent-files-enabled=false\n');
  return { root, env: { XDG_DATA_HOME: join(root, 'data'), XDG_CONFIG_HOME: config } };
}

// RGB of the pixels at `points` ([x, y] in screenshot pixels) of a PNG screenshot.
export function pixelsOf(png, points) {
  const folder = mkdtempSync(join(tmpdir(), 'tavelo-shot-'));
  try {
    const file = join(folder, 'shot.png');
    writeFileSync(file, png);
    return points.map(([x, y]) => {
      const rgb = execFileSync(FF[0], [...FF.slice(1), '-i', file, '-vf', `crop=1:1:${Math.round(x)}:${Math.round(y)}`,
        '-f', 'rawvideo', '-pix_fmt', 'rgb24', 'pipe:1']);
      return [rgb[0], rgb[1], rgb[2]];
    });
  } finally {
    rmSync(folder, { recursive: true, force: true, maxRetries: 10 });
  }
}
