// Small media files made at test time with the system's ffmpeg, cached per
// test run in one temporary folder.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const RECIPES: Record<string, string[]> = {
  // 3 s of 320x240 H.264 (a key frame every second) with stereo AAC, in Matroska.
  'h264_aac.mkv': [
    '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
    '-t', '3', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '25', '-pix_fmt', 'yuv420p',
    '-c:a', 'aac', '-ac', '2', '-metadata', 'title=Uji Coba',
  ],
  // 1 s of 5.1 AC-3 for the stereo downmix.
  'ac3_51.mka': [
    '-f', 'lavfi', '-i', 'sine=frequency=300:sample_rate=48000',
    '-t', '1', '-af', 'pan=5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0', '-c:a', 'ac3',
  ],
};

let folder: string | null = null;

export function hasFfmpeg(): boolean {
  try {
    execFileSync('ffmpeg', ['-hide_banner', '-version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

/** The bytes of the named fixture, generated on first use. */
export function mediaFixture(name: keyof typeof RECIPES & string): Uint8Array {
  folder ??= mkdtempSync(join(tmpdir(), 'tavelo-player-fixtures-'));
  const path = join(folder, name);
  if (!existsSync(path)) {
    execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...RECIPES[name], path], { stdio: 'pipe' });
  }
  return new Uint8Array(readFileSync(path));
}
