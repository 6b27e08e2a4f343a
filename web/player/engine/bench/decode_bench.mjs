// Software video decoding speed of the WebAssembly engine in node on a file's first video
// stream, in the format of the native `vexi_decode_bench`: frames_per_s (decode only) and
// rgba_frames_per_s (decode plus the RGBA conversion). The packets are read once into memory;
// each pass decodes them all, for at least 3 s after a warm-up (V8 tiers wasm up lazily).
import { readFileSync } from 'node:fs';

import { EngineSession, createModule } from '../tests/engine_harness.mjs';

const file = process.argv[2];
if (!file) {
  console.error('usage: node decode_bench.mjs FILE');
  process.exit(2);
}
const bytes = readFileSync(file);
const module = await createModule();
const session = new EngineSession(module, bytes, { answerOn: 'microtask' });
const streams = await session.open();
let stream = -1;
for (let i = 0; i < streams && stream < 0; i++) if (session.streamInfo(i)?.type === 0) stream = i;
if (stream < 0 || module._vexi_enable_decoder(session.ctx, stream, 0, 0) !== 0) {
  console.error(`no decodable video stream in ${file}`);
  process.exit(1);
}
const BUFFER = 10485760;
const record = module._malloc(48);
const buffer = module._malloc(BUFFER);
const packets = [];
for (;;) {
  const size = await session.call('vexi_read_frame', record, buffer, BUFFER);
  if (size <= 0) break;
  const view = new DataView(module.HEAPU8.buffer, record, 48);
  if (view.getInt32(0, true) !== stream) continue;
  packets.push({ pts: view.getFloat64(8, true), dts: view.getFloat64(16, true), key: view.getInt32(4, true), data: module.HEAPU8.slice(buffer, buffer + size) });
}
const data = module._malloc(Math.max(...packets.map((p) => p.data.length)));

function pass(rgba) {
  module._vexi_flush_decoder(session.ctx, stream);
  let frames = 0;
  for (const p of packets) {
    module.HEAPU8.set(p.data, data);
    module._vexi_send_packet(session.ctx, stream, data, p.data.length, p.pts, p.dts, p.key);
    while (module._vexi_receive_frame(session.ctx, stream) === 0) {
      if (rgba && !module._vexi_get_frame_rgba(session.ctx, 0, 0)) throw new Error('RGBA conversion failed');
      frames++;
    }
  }
  return frames;
}

function rate(rgba, seconds) {
  let frames = 0;
  const start = performance.now();
  while (performance.now() - start < seconds * 1000) frames += pass(rgba);
  return frames / ((performance.now() - start) / 1000);
}

rate(true, 3);
const decode = rate(false, 3);
const rgba = rate(true, 3);
console.log(`frames_per_s=${decode.toFixed(1)} rgba_frames_per_s=${rgba.toFixed(1)}`);
