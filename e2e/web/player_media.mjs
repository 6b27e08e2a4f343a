// Media fixtures of the player's browser tests, made at test time with Debian's ffmpeg, and the
// page-side helper that drops a file from the origin-private folder on the player.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const FF = ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y'];

const RECIPES = {
  // VP9 + Opus WebM, 3 s: the video element plays it directly.
  'clip.webm': ['-f', 'lavfi', '-i', 'testsrc2=duration=3:size=160x120:rate=25', '-f', 'lavfi', '-i', 'sine=duration=3:sample_rate=48000',
    '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '200k', '-c:a', 'libopus', '-b:a', '48k', '-f', 'webm'],
  // H.264 + AC-3 MP4, 1 s: the probe sends it to the playback component.
  'ac3.mp4': ['-f', 'lavfi', '-i', 'testsrc2=duration=1:size=160x120:rate=25', '-f', 'lavfi', '-i', 'sine=duration=1:sample_rate=48000',
    '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'ac3', '-b:a', '96k', '-f', 'mp4'],
  // H.264 + AAC in MPEG-TS, 2 s: the probe leaves it to the video element, which cannot open the
  // container, so the player escalates it to the playback component.
  'clip.ts': ['-f', 'lavfi', '-i', 'testsrc2=duration=2:size=160x120:rate=25', '-f', 'lavfi', '-i', 'sine=duration=2:sample_rate=48000',
    '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '64k', '-f', 'mpegts']
};

/** Makes the named fixtures; answers { name: bytes } and removes the scratch folder. */
export function makePlayerMedia(names = Object.keys(RECIPES)) {
  const folder = mkdtempSync(join(tmpdir(), 'tavelo-player-media-'));
  try {
    const out = {};
    for (const name of names) {
      const path = join(folder, name);
      execFileSync('ffmpeg', [...FF, ...RECIPES[name], path]);
      out[name] = readFileSync(path);
    }
    return out;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** Test-only URL paths that serve the fixtures to the page. */
export function mediaRoutes(media) {
  return Object.fromEntries(Object.entries(media).map(([name, bytes]) => [`/__media__/${name}`, ['application/octet-stream', bytes]]));
}

/**
 * In the page: stores `name` (fetched from the test server, or `bytes` given as an array) in an
 * origin-private folder, takes it back as a File and drops it on the player container.
 */
export async function dropFromOriginPrivateFolder(page, name, bytes) {
  await page.evaluate(async ({ name, bytes }) => {
    const data = bytes ? new Uint8Array(bytes) : new Uint8Array(await (await fetch(`/__media__/${name}`)).arrayBuffer());
    const root = await navigator.storage.getDirectory();
    const folder = await root.getDirectoryHandle('Media', { create: true });
    const handle = await folder.getFileHandle(name, { create: true });
    const writable = await handle.createWritable();
    await writable.write(data);
    await writable.close();
    const file = await handle.getFile();
    const transfer = new DataTransfer();
    transfer.items.add(file);
    const target = document.getElementById('plrWrap');
    target.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, { name, bytes });
}
