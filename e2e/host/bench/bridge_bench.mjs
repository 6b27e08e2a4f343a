// Page-to-host byte throughput in the real host: read_file_range_native over the page channel and
// over ipc://, beside a Range fetch of the same bytes over asset://, and the references, each timed
// while the page is idle between its passes:
// - `pread` of the same ranges inside the host's web process (`web_process_pread.mjs`), into a fresh
//   mapping per read (memory fresh to the process, as every answer the page keeps is fresh memory of
//   the page: the goal's reference), into one reused buffer, into the process's own `malloc`, and
//   into JavaScriptCore's allocation of ArrayBuffer bytes;
// - `pread` of the same ranges in a node process of its own (`pread_reference.mjs`), into a buffer
//   fresh to that process per read and into one reused buffer.
// The page reads one byte of every 4 KiB of each answer, and so do the references, so bytes that
// were never delivered do not count.
// A further reference is the page's own floor: copying bytes it already holds into a fresh
// ArrayBuffer of the chunk's size, which every channel answer costs the page at least.
// Then 10,000 reads of 2 MiB over the channel with the host's and web process's memory before and
// 2 s and 7 s after (the buffers are dropped at once; the web process keeps answer memory it reuses
// for a few seconds). Every figure is the median of PASSES passes (5), the page's
// measures and the references taking turns, with the ranges of the passes beside it.
import { randomFillSync } from 'node:crypto';
import { readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { Driver } from '../webdriver.mjs';
import { makeFixtureFolder } from '../fixtures.mjs';
import { preadReference } from './pread_reference.mjs';
import { probedWebProcess, webProcessPread, webProcessPreadEnv } from './web_process_pread.mjs';

const binary = resolve(process.env.TAVELO_PLAYER_BIN ?? 'build/native/src/tavelo-player');
const FILE_BYTES = 64 << 20;
const ROUNDS = Number(process.env.TAVELO_BENCH_ROUNDS ?? 16);
const LEAK_READS = Number(process.env.TAVELO_BENCH_LEAK_READS ?? 10_000);
// Passes of every measure, the page's and `pread`'s taking turns; each figure is the median pass.
const PASSES = Number(process.env.TAVELO_BENCH_PASSES ?? 5);
const medianOf = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const folder = makeFixtureFolder();
const path = join(folder, 'bench.bin');
writeFileSync(path, randomFillSync(Buffer.alloc(FILE_BYTES)));

const offsetsOf = (chunk, rounds) => Array.from({ length: rounds }, (_, i) => (i * chunk * 3) % (FILE_BYTES - chunk));

function children(pid) {
  return readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).flatMap((entry) => {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      return parent === pid ? [{ pid: Number(entry), name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) }] : [];
    } catch {
      return [];
    }
  });
}
const residentMB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

const probeEnv = webProcessPreadEnv(folder, path);
const driver = await Driver.start({ env: probeEnv });
try {
  const session = await driver.session(binary);
  await session.setScriptTimeout(600_000);
  const host = children(driver.process.pid).find((child) => child.name.startsWith('tavelo-player')).pid;
  const webProcesses = () => children(host).filter((child) => child.name.startsWith('WebKitWebProces')).map((child) => child.pid);
  const web = await probedWebProcess(probeEnv, webProcesses);
  for (const chunk of [2 << 20, 16 << 20]) {
    const passes = [];
    const preads = [];
    const probes = [];
    for (let pass = 0; pass < PASSES; pass++) {
      passes.push(await session.run(`
        const [path, chunk, offsets] = args;
        const touch = (buffer) => { const bytes = new Uint8Array(buffer); let sum = 0; for (let i = 0; i < bytes.length; i += 4096) sum += bytes[i]; return sum; };
        const viaChannel = async (offset) => {
          const answer = await window.__TAVELO_CHANNEL__.invoke('read_file_range_native', JSON.stringify({ path, offset, length: chunk }));
          touch(answer.body);
          return answer.body.byteLength;
        };
        const viaIpc = async (offset) => {
          const response = await fetch('ipc://localhost/read_file_range_native', { method: 'POST',
            headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ path, offset, length: chunk }) });
          const buffer = await response.arrayBuffer();
          touch(buffer);
          return buffer.byteLength;
        };
        const viaAsset = async (offset) => {
          const response = await fetch('asset://localhost/' + encodeURIComponent(path),
            { headers: { Range: 'bytes=' + offset + '-' + (offset + chunk - 1) } });
          const buffer = await response.arrayBuffer();
          touch(buffer);
          return buffer.byteLength;
        };
        const kept = new Uint8Array(chunk).fill(7);
        const viaPageCopy = async () => {
          const own = new ArrayBuffer(chunk);
          new Uint8Array(own).set(kept);
          touch(own);
          return own.byteLength;
        };
        const measure = async (read) => {
          await read(0);  // warm-up: mapping, page cache
          const start = performance.now();
          let bytes = 0;
          for (const offset of offsets) bytes += await read(offset);
          const seconds = (performance.now() - start) / 1000;
          if (bytes !== chunk * offsets.length) throw new Error('short read: ' + bytes);
          return bytes / seconds / 1e6;
        };
        await measure(viaChannel);
        return { channel: await measure(viaChannel), ipc: await measure(viaIpc), asset: await measure(viaAsset),
          pageCopy: await measure(viaPageCopy) };`,
      [path, chunk, offsetsOf(chunk, ROUNDS)]));
      if (!webProcesses().includes(web)) throw new Error(`web process ${web} of the page ended during the bench`);
      probes.push(webProcessPread(probeEnv, web, chunk, offsetsOf(chunk, ROUNDS)));
      preads.push(preadReference(path, chunk, offsetsOf(chunk, ROUNDS)));
    }
    const median = (list, key) => medianOf(list.map((one) => one[key]));
    const range = (list, key) => `${Math.min(...list.map((one) => one[key])).toFixed(0)}-${Math.max(...list.map((one) => one[key])).toFixed(0)}`;
    const result = Object.fromEntries(Object.keys(passes[0]).map((key) => [key, median(passes, key)]));
    const goal = median(probes, 'mapping');
    const engineFound = probes.every((one) => one.engine !== null);
    const mib = String(chunk >> 20).padStart(2);
    const rate = (value) => `${value.toFixed(1).padStart(7)} MB/s`;
    const reference = (label, list, key) => `${label} ${rate(median(list, key))} (channel ${(result.channel / median(list, key)).toFixed(2)}x)`;
    const figure = (value) => `${rate(value)} (${(value / goal).toFixed(2)}x)`;
    console.log(`${mib} MiB: page channel ${figure(result.channel)} | ipc:// ${figure(result.ipc)} | asset:// ${figure(result.asset)} | ` +
      'ratios to pread into a fresh mapping in the web process, goal: channel >= 0.50x');
    console.log(`${mib} MiB: pread in the web process (pid ${web}): ${reference('into a fresh mapping', probes, 'mapping')} | ` +
      `${reference('into one reused buffer', probes, 'reused')} | ${reference("into malloc's buffer", probes, 'malloc')} | ` +
      (engineFound ? reference("into the JS engine's ArrayBuffer memory", probes, 'engine') : "the JS engine's allocator not found"));
    console.log(`${mib} MiB: pread in node: ${reference('into a fresh buffer', preads, 'fresh')} | ` +
      `${reference('into one reused buffer', preads, 'reused')}`);
    console.log(`${mib} MiB: medians of ${PASSES} passes; ranges: page channel ${range(passes, 'channel')}, web process fresh mapping ` +
      `${range(probes, 'mapping')}, reused ${range(probes, 'reused')}, malloc ${range(probes, 'malloc')}, ` +
      `${engineFound ? `JS engine ${range(probes, 'engine')}, ` : ''}node fresh ` +
      `${range(preads, 'fresh')}, reused ${range(preads, 'reused')} MB/s`);
    console.log(`${mib} MiB: the page's own copy into a fresh buffer ${figure(result.pageCopy)} | ` +
      `page channel ${(result.channel / result.pageCopy).toFixed(2)}x that copy`);
  }

  const before = [residentMB(host), residentMB(web)];
  await session.run(`
    const [path, reads] = args;
    for (let i = 0; i < reads; i++) {
      const answer = await window.__TAVELO_CHANNEL__.invoke('read_file_range_native',
        JSON.stringify({ path, offset: (i * 65536) % (60 << 20), length: 2 << 20 }));
      if (answer.body.byteLength !== 2 << 20) throw new Error('short read');
    }`, [path, LEAK_READS]);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const after = [residentMB(host), residentMB(web)];
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const later = [residentMB(host), residentMB(web)];
  console.log(`${LEAK_READS} reads of 2 MiB over the page channel: host ${before[0].toFixed(0)} -> ${after[0].toFixed(0)} ` +
    `(7 s: ${later[0].toFixed(0)}) MB resident, web process ${before[1].toFixed(0)} -> ${after[1].toFixed(0)} ` +
    `(7 s: ${later[1].toFixed(0)}) MB resident`);
  await session.close();
} finally {
  driver.stop();
  rmSync(folder, { recursive: true, force: true, maxRetries: 10 });
}
