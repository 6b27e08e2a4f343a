// Page-to-host byte throughput in the real host: read_file_range_native over the command bridge
// beside a plain Range fetch of the same bytes over asset://. Prints MB/s and the ratio.
import { randomFillSync } from 'node:crypto';
import { rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { Driver } from '../webdriver.mjs';
import { makeFixtureFolder } from '../fixtures.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');
const FILE_BYTES = 64 << 20;
const ROUNDS = Number(process.env.TAVELO_BENCH_ROUNDS ?? 8);

const folder = makeFixtureFolder();
const path = join(folder, 'bench.bin');
writeFileSync(path, randomFillSync(Buffer.alloc(FILE_BYTES)));

const driver = await Driver.start();
try {
  const session = await driver.session(binary);
  await session.setScriptTimeout(300_000);
  for (const chunk of [2 << 20, 16 << 20]) {
    const result = await session.run(`
      const [path, chunk, rounds, fileBytes] = args;
      const offsets = Array.from({ length: rounds }, (_, i) => (i * chunk * 3) % (fileBytes - chunk));
      const viaCommand = async (offset) => {
        const response = await fetch('ipc://localhost/read_file_range_native', { method: 'POST',
          headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ path, offset, length: chunk }) });
        return (await response.arrayBuffer()).byteLength;
      };
      const viaAsset = async (offset) => {
        const response = await fetch('asset://localhost/' + encodeURIComponent(path),
          { headers: { Range: 'bytes=' + offset + '-' + (offset + chunk - 1) } });
        return (await response.arrayBuffer()).byteLength;
      };
      const measure = async (read) => {
        await read(0);  // warm-up: mapping, page cache
        const start = performance.now();
        let bytes = 0;
        for (const offset of offsets) bytes += await read(offset);
        const seconds = (performance.now() - start) / 1000;
        if (bytes !== chunk * rounds) throw new Error('short read: ' + bytes);
        return bytes / seconds / 1e6;
      };
      return { command: await measure(viaCommand), asset: await measure(viaAsset) };`,
    [path, chunk, ROUNDS, FILE_BYTES]);
    const mib = chunk >> 20;
    console.log(`read_file_range_native ${String(mib).padStart(2)} MiB: ${result.command.toFixed(1).padStart(7)} MB/s | ` +
      `asset:// fetch ${String(mib).padStart(2)} MiB: ${result.asset.toFixed(1).padStart(7)} MB/s | ` +
      `ratio command/asset ${(result.command / result.asset).toFixed(2)}`);
  }
  await session.close();
} finally {
  driver.stop();
  rmSync(folder, { recursive: true, force: true });
}
