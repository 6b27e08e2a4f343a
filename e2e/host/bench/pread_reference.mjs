// The byte channel's reference: `pread` of the same ranges of the same file in a process of its own
// (node, from the page cache), two ways: into a buffer fresh to the process for every read, as every
// answer of the channel is fresh memory of the page, and into one buffer reused for every read.
// A fresh buffer is only fresh if the allocator maps it anew: glibc's mmap threshold rises on its
// own after the first large buffer is freed, and from then on large buffers come back from the heap
// with their pages already faulted in (16 MiB reads ran anywhere from 0.4 to 11 GB/s by that alone).
// So the child runs with the threshold fixed below every chunk: each buffer is a mapping of its own.
import { execFileSync } from 'node:child_process';
import { closeSync, openSync, readSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

/** Fixed threshold: every allocation of this size or more is a fresh mapping, unmapped when freed. */
const MMAP_THRESHOLD = 128 << 10;

/** `{ fresh, reused }` MB/s of `pread`s of `chunk` bytes at `offsets` of `path`, in a child process. */
export function preadReference(path, chunk, offsets) {
  if (chunk < MMAP_THRESHOLD) throw new Error(`pread reference: chunk ${chunk} is below the fixed mmap threshold`);
  const out = execFileSync(process.execPath, [fileURLToPath(import.meta.url), path, String(chunk), JSON.stringify(offsets)], {
    env: { ...process.env, MALLOC_MMAP_THRESHOLD_: String(MMAP_THRESHOLD) },
    encoding: 'utf8',
  });
  return JSON.parse(out);
}

/** MB/s of one timed pass after a warm-up pass; `bufferFor()` gives each read its buffer. */
function measure(fd, chunk, offsets, bufferFor) {
  const pass = () => {
    const start = process.hrtime.bigint();
    let sum = 0;
    for (const offset of offsets) {
      const buffer = bufferFor();
      if (readSync(fd, buffer, 0, chunk, offset) !== chunk) throw new Error(`pread reference: short read at ${offset}`);
      for (let i = 0; i < chunk; i += 4096) sum += buffer[i];
    }
    return [(chunk * offsets.length) / (Number(process.hrtime.bigint() - start) / 1e9) / 1e6, sum];
  };
  pass();
  return pass()[0];
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [path, chunkText, offsetsJson] = process.argv.slice(2);
  const chunk = Number(chunkText);
  const offsets = JSON.parse(offsetsJson);
  const fd = openSync(path, 'r');
  try {
    const fresh = measure(fd, chunk, offsets, () => Buffer.allocUnsafeSlow(chunk));
    const kept = Buffer.allocUnsafeSlow(chunk);
    const reused = measure(fd, chunk, offsets, () => kept);
    process.stdout.write(JSON.stringify({ fresh, reused }));
  } finally {
    closeSync(fd);
  }
}
