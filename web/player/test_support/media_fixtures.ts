// Media files for the engine tests, made at test time with the system's ffmpeg:
// the project's shared fixture set (tools/fixtures/make-media-fixtures.sh, into
// build/fixtures, where the native tests find them too) plus the few that only
// the page tests need.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = fileURLToPath(new URL('../../../', import.meta.url));
const folder = join(repoRoot, 'build', 'fixtures');
const sharedGenerator = join(repoRoot, 'tools', 'fixtures', 'make-media-fixtures.sh');

export type SharedFixture = 'h264_aac.mkv' | 'pipe.mkv' | 'ac3_51.mkv' | 'hevc_opengop.mkv'
  | 'index_h264.mkv' | 'index_hevc.mkv' | 'index_mpeg4.mp4' | 'index_av1.mkv' | 'index_120fps.mkv'
  | 'subs_srt.mkv' | 'subs_ass.mkv' | 'subs_pgs.mkv' | 'raw.h264' | 'h264.ts'
  | 'thumbs_h264.mp4' | 'thumbs_hevc.mkv' | 'thumbs_mpeg4.mp4' | 'thumbs_av1.mkv' | 'thumbs_pipe.mkv';

const PAGE_RECIPES: Record<string, string[]> = {
  // A raw HEVC elementary stream (Annex B), 2 s, a key frame each second.
  'raw.hevc': [
    '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=10', '-t', '2',
    '-c:v', 'libx265', '-preset', 'ultrafast', '-x265-params', 'log-level=none:keyint=10', '-f', 'hevc',
  ],
  // The two raw streams remuxed into MP4 by ffmpeg: its avcC / hvcC and its length-prefixed samples.
  'raw_h264.mp4': ['-i', join(folder, 'raw.h264'), '-c', 'copy', '-f', 'mp4'],
  'raw_hevc.mp4': ['-i', join(folder, 'raw.hevc'), '-c', 'copy', '-tag:v', 'hvc1', '-f', 'mp4'],
  // Half a second of 10-bit VP9 tagged as BT.2020 / PQ, in WebM.
  'vp9_pq.webm': [
    '-f', 'lavfi', '-i', 'testsrc2=size=128x72:rate=10', '-t', '0.5',
    '-c:v', 'libvpx-vp9', '-pix_fmt', 'yuv420p10le', '-deadline', 'realtime', '-cpu-used', '8',
    '-color_primaries', 'bt2020', '-color_trc', 'smpte2084', '-colorspace', 'bt2020nc',
  ],
  // 4 s of noise at 10 fps, a key frame each second: about 1 MB between key frames.
  'noise_h264.mp4': [
    '-f', 'lavfi', '-i', 'nullsrc=size=320x240:rate=10,geq=lum=random(1)*255:cb=128:cr=128', '-t', '4',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-qp', '10', '-g', '10', '-pix_fmt', 'yuv420p', '-f', 'mp4',
  ],
  // 2 s of noise at 2 fps, a key frame each second: key frames of about 320 KB.
  'noise_keyframes.mp4': [
    '-f', 'lavfi', '-i', 'nullsrc=size=640x360:rate=2,geq=lum=random(1)*255:cb=128:cr=128', '-t', '2',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-qp', '10', '-g', '2', '-pix_fmt', 'yuv420p', '-f', 'mp4',
  ],
};

export type PageFixture = 'vp9_pq.webm' | 'raw.hevc' | 'raw_h264.mp4' | 'raw_hevc.mp4' | 'noise_h264.mp4' | 'noise_keyframes.mp4';

let sharedReady = false;

/** The bytes of a fixture, generated on first use (files already there are kept). */
export function mediaFixture(name: SharedFixture | PageFixture): Uint8Array {
  const path = join(folder, name);
  if (name in PAGE_RECIPES) {
    if (!existsSync(path)) {
      // Some recipes read other fixtures (made first, in their order).
      for (const input of PAGE_RECIPES[name]) {
        if (input !== path && input.startsWith(folder)) mediaFixture(input.slice(folder.length + 1) as SharedFixture);
      }
      mkdirSync(folder, { recursive: true });
      execFileSync('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y',
        ...PAGE_RECIPES[name], path], { stdio: 'pipe' });
    }
  } else if (!sharedReady) {
    execFileSync('bash', [sharedGenerator, folder], { stdio: 'pipe' });
    sharedReady = true;
  }
  return new Uint8Array(readFileSync(path));
}

export function hasFfmpeg(): boolean {
  try {
    execFileSync('ffmpeg', ['-hide_banner', '-version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

/** Makes every fixture up front (Vitest's global set-up), so no test spends its time limit on ffmpeg. */
export function makeAllMediaFixtures(): void {
  if (!hasFfmpeg()) return;
  for (const name of Object.keys(PAGE_RECIPES)) mediaFixture(name as PageFixture);
}
