// Media and data fixtures made at test time.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function makeFixtureFolder() {
  return mkdtempSync(join(tmpdir(), 'tavelo-host-e2e-'));
}

// A 6 s, 320x240 H.264/AAC MP4 with its index at the front.
export function makeMp4(folder) {
  const path = join(folder, 'clip with spaces & signs #1.mp4');
  execFileSync('ffmpeg', [
    '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=6',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100:duration=6',
    '-c:v', 'libx264', '-profile:v', 'baseline', '-pix_fmt', 'yuv420p', '-g', '25',
    '-c:a', 'aac', '-b:a', '64k', '-movflags', '+faststart', '-shortest', path,
  ]);
  return path;
}

// `size` bytes where byte i is (i * 7 + 3) mod 251, so any range can be checked from its offset.
export function makePatternFile(folder, size) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 7 + 3) % 251;
  const path = join(folder, 'pattern.bin');
  writeFileSync(path, bytes);
  return { path, bytes };
}
