// Stretcher speed: one operation stretches 1 s of stereo 48 kHz audio (4,096-frame blocks), so
// operations per second are the real-time factor (tools/bench/60-video-decode.sh prints them).
import { bench, describe } from 'vitest';
import { SignalsmithStretcher } from './signalsmith_stretcher';

const RATE = 48_000;
const BLOCK = 4_096;
const input = new Float32Array(BLOCK * 2).map((_, i) => 0.5 * Math.sin((2 * Math.PI * 440 * Math.floor(i / 2)) / RATE));

describe('stretcher real-time factor', async () => {
  for (const rate of [0.5, 1.5, 2]) {
    const stretcher = await SignalsmithStretcher.create(2, RATE);
    const out = SignalsmithStretcher.outputFramesFor(BLOCK, rate);
    bench(`rate ${rate}`, () => {
      for (let fed = 0; fed < RATE; fed += BLOCK) stretcher.process(input, BLOCK, out);
    }, { time: 2_000, warmupTime: 500 });
  }
});
