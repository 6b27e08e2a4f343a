// Demux speed of the WebAssembly engine in node over a whole file, in the format of the native
// `vexi_engine_dump --bench`:
//   packets_per_s       the page's path: suspending calls, every read answered asynchronously
//   engine_packets_per_s direct calls with reads answered at once (the engine's own cost)
//   open_ms             open time with asynchronous reads
//   audio_samples_per_s decoded samples per second of the first audio stream (direct calls)
import { readFileSync } from 'node:fs';

import { EngineSession, createModule } from '../tests/engine_harness.mjs';

const file = process.argv[2];
if (!file) {
  console.error('usage: node demux_bench.mjs FILE');
  process.exit(2);
}
const bytes = readFileSync(file);
const module = await createModule();
const session = new EngineSession(module, bytes, { answerOn: 'microtask' });
await session.open();
const record = module._malloc(48);
const buffer = module._malloc(10485760);

const answerAtOnce = (offset, size) => {
  const pending = module.pendingRead;
  const at = Number(offset);
  const chunk = bytes.subarray(at, Math.min(at + size, bytes.length));
  module.HEAPU8.set(chunk, pending.dest);
  pending.resolve(chunk.length);
};
const answerLater = (offset, size) => session.answer(offset, size);

function directPass() {
  let packets = 0;
  module._vexi_seek_to(session.ctx, 0, -1, 1);
  while (module._vexi_read_frame(session.ctx, record, buffer, 10485760) > 0) packets++;
  return packets;
}
async function suspendingPass() {
  let packets = 0;
  await session.call('vexi_seek_to', 0, -1, 1);
  while ((await session.call('vexi_read_frame', record, buffer, 10485760)) > 0) packets++;
  return packets;
}
async function rate(pass, seconds) {
  let packets = 0;
  const start = performance.now();
  const until = start + seconds * 1000;
  while (performance.now() < until) packets += await pass();
  return packets / ((performance.now() - start) / 1000);
}

// V8 compiles wasm lazily and tiers it up in the background: run for a while before measuring,
// so that the figures are those of a player that has been running.
module.onReadRequest = answerAtOnce;
await rate(directPass, 4);
const engineRate = await rate(directPass, 2);
module.onReadRequest = answerLater;
await rate(suspendingPass, 1);
const pageRate = await rate(suspendingPass, 2);

// Audio decoding: the first audio stream's packets, decoded over and over for a second (after
// as long a warm-up).
function audioRate() {
  const ctx = session.ctx;
  let audio = -1;
  for (let i = 0; i < module._vexi_get_stream_count(ctx) && audio < 0; i++) {
    if (session.streamInfo(i).type === 1) audio = i;
  }
  if (audio < 0 || module._vexi_enable_decoder(ctx, audio, 0, 0) !== 0) return 0;
  module.onReadRequest = answerAtOnce;
  module._vexi_seek_to(ctx, 0, -1, 1);
  const packets = [];
  let size;
  while ((size = module._vexi_read_frame(ctx, record, buffer, 10485760)) > 0) {
    if (new DataView(module.HEAPU8.buffer, record, 4).getInt32(0, true) === audio) {
      const ptr = module._malloc(size);
      module.HEAPU8.copyWithin(ptr, buffer, buffer + size);
      packets.push([ptr, size]);
    }
  }
  const decodeFor = (ms) => {
    let samples = 0;
    const start = performance.now();
    while (performance.now() - start < ms) {
      for (const [ptr, length] of packets) {
        if (module._vexi_send_packet(ctx, audio, ptr, length, 0, 0, 1) !== 0) continue;
        while (module._vexi_receive_frame(ctx, audio) === 0) samples += module._vexi_get_frame_samples(ctx);
      }
      module._vexi_flush_decoder(ctx, audio);
    }
    return samples / ((performance.now() - start) / 1000);
  };
  decodeFor(1000);
  const rate = decodeFor(1000);
  for (const [ptr] of packets) module._free(ptr);
  return rate;
}
const audioSamplesRate = audioRate();
module._free(record);
module._free(buffer);
session.destroy();

const opens = 20;
let openMs = 0;
for (let i = 0; i < opens + 5; i++) {
  const s = new EngineSession(module, bytes, { answerOn: 'microtask' });
  const start = performance.now();
  await s.open();
  if (i >= 5) openMs += performance.now() - start;
  s.destroy();
}
console.log(`open_ms=${(openMs / opens).toFixed(3)} packets_per_s=${Math.round(pageRate)} ` +
  `engine_packets_per_s=${Math.round(engineRate)} audio_samples_per_s=${Math.round(audioSamplesRate)}`);
