// Demux speed of the WebAssembly engine in node: open time and packets per second over a whole
// file, reads answered asynchronously (each one suspends the engine). Prints one line in the
// format of the native `vexi_engine_dump --bench`.
import { readFileSync } from 'node:fs';

import { EngineSession, createModule } from '../tests/engine_harness.mjs';

const file = process.argv[2];
if (!file) {
  console.error('usage: node demux_bench.mjs FILE');
  process.exit(2);
}
const bytes = readFileSync(file);
const module = await createModule();
const opens = 20;
let openMs = 0;
for (let i = 0; i < opens; i++) {
  const session = new EngineSession(module, bytes, { answerOn: 'microtask' });
  const start = performance.now();
  await session.open();
  openMs += performance.now() - start;
  session.destroy();
}
const session = new EngineSession(module, bytes, { answerOn: 'microtask' });
await session.open();
const passes = 5;
let packets = 0;
const start = performance.now();
for (let pass = 0; pass < passes; pass++) {
  await session.call('vexi_seek_to', 0, -1, 1);
  while ((await session.readPacket()).result > 0) packets++;
}
const seconds = (performance.now() - start) / 1000;
session.destroy();
console.log(`open_ms=${(openMs / opens).toFixed(3)} packets=${packets} packets_per_s=${Math.round(packets / seconds)}`);
