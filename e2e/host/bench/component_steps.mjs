// The playback component's start, by the steps it logs: a few of its log lines, each found by a
// piece of its text, at their ms since `src`, and the first drawn frame.
import { median } from './bench_support.mjs';

/** The steps compared, in the order a start passes them. */
export const STEP_MARKS = [
  { label: 'player set up', text: 'Initializing VexiPlayer' },
  { label: 'engine loaded', text: 'WASM module loaded' },
  { label: 'media opened', text: '] Opened: ' },
  { label: 'prebuffered', text: 'Prebuffer complete' },
  { label: 'loaded', text: '] Loaded: ' },
  // The play after the paused landing at 0 seeks to 0 again, flushing the decoders first.
  { label: 'second seek, flush', text: 'seek: flushing decoders' },
  { label: 'decoders flushed', text: 'seek: decoders flushed' },
  { label: 'playing', text: '] Playing' },
  { label: 'first frame drawn', text: null },
];

/** Per mark, the median of its time over the starts (`{ ms, steps }`) that logged it. */
export function medianSteps(starts) {
  const out = {};
  for (const mark of STEP_MARKS) {
    const times = starts.map((start) => (mark.text === null ? start.ms : start.steps.find((step) => step.text.includes(mark.text))?.at))
      .filter((at) => at !== undefined);
    if (times.length > 0) out[mark.label] = median(times);
  }
  return out;
}

/** Every step of one start, a line each. */
export const stepLines = (steps) => steps.map((step) => `  ${step.at.toFixed(1).padStart(8)}  ${step.text}`);
