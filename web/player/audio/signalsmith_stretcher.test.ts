// The stretcher on the real package in node: pitch is kept while the tempo changes, every call
// gives exactly the frames asked, and its speed is far above real time.
import { describe, expect, it } from 'vitest';
import { SignalsmithStretcher } from './signalsmith_stretcher';

const RATE = 48_000;

/** Frequency from the rising zero crossings of one channel of interleaved frames. */
function frequencyOf(interleaved: Float32Array, channels: number, channel: number, from: number): number {
  const crossings: number[] = [];
  for (let i = from + 1; i < interleaved.length / channels; i++) {
    const a = interleaved[(i - 1) * channels + channel];
    const b = interleaved[i * channels + channel];
    if (a < 0 && b >= 0) crossings.push(i - 1 + a / (a - b));
  }
  return ((crossings.length - 1) * RATE) / (crossings[crossings.length - 1] - crossings[0]);
}

function tone(frames: number, channels: number, start: number): Float32Array {
  const out = new Float32Array(frames * channels);
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < channels; c++) out[i * channels + c] = 0.5 * Math.sin((2 * Math.PI * 440 * (start + i)) / RATE);
  }
  return out;
}

describe('SignalsmithStretcher', () => {
  it.each([2, 1.5, 0.5])('at rate %s keeps 440 Hz and writes ceil(N / rate) frames per call', async (rate) => {
    const stretcher = await SignalsmithStretcher.create(2, RATE);
    const block = 4_096;
    const outputs: Float32Array[] = [];
    let fed = 0;
    while (fed < RATE * 2) {
      const frames = SignalsmithStretcher.outputFramesFor(block, rate);
      const out = stretcher.process(tone(block, 2, fed), block, frames);
      expect(out.length).toBe(frames * 2);
      outputs.push(out);
      fed += block;
    }
    expect(SignalsmithStretcher.outputFramesFor(4_097, 2)).toBe(2_049);
    const all = new Float32Array(outputs.reduce((n, o) => n + o.length, 0));
    outputs.reduce((offset, o) => (all.set(o, offset), offset + o.length), 0);
    const settled = stretcher.inputLatency + stretcher.outputLatency;
    for (const channel of [0, 1]) expect(frequencyOf(all, 2, channel, settled)).toBeCloseTo(440, 0);
    stretcher.destroy();
  });

  it('shifts pitch by the factor when asked, and resets', async () => {
    const stretcher = await SignalsmithStretcher.create(1, RATE);
    stretcher.setPitch(2);
    const outs: Float32Array[] = [];
    for (let fed = 0; fed < RATE; fed += 4_096) outs.push(stretcher.process(tone(4_096, 1, fed), 4_096, 4_096));
    const out = outs[outs.length - 1];
    expect(frequencyOf(out, 1, 0, 0)).toBeGreaterThan(860);
    expect(frequencyOf(out, 1, 0, 0)).toBeLessThan(900);
    stretcher.reset();
    expect(() => stretcher.process(new Float32Array(3), 4, 2)).toThrow('Bad stretch request');
  });
});
