// The playback component's start and seek, by the steps it logs: a few of its log lines, each found
// by a piece of its text (or the first of several), at their ms since `src` or since the seek was
// asked, and the first drawn frame.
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

/** The steps of a seek while playing, in the order it passes them. */
export const SEEK_MARKS = [
  { label: 'seek begins', text: '): state=' },
  // Before the flush the seek waits for the engine call in flight (a read of the file, say).
  { label: 'flush begins', text: 'seek: flushing decoders' },
  { label: 'decoders flushed', text: 'seek: decoders flushed' },
  { label: 'engine seek begins', text: 'seek: demuxer.seek(' },
  { label: 'engine seek done', text: 'Seek initiated to' },
  { label: 'first packet read', text: 'First video packet after seek' },
  { label: 'key frame found', text: 'keyframe after seek' },
  { label: 'target decoded', text: ['Resuming playback after seek', 'Post-seek: buffering', 'Audio cold-prime', 'Seek forced-complete'] },
  { label: 'target drawn', text: null },
];

const matches = (step, text) => (Array.isArray(text) ? text.some((one) => step.text.includes(one)) : step.text.includes(text));

/** Per mark, the median of its time over the runs (`{ ms, steps }`) that logged it. */
export function medianSteps(runs, marks = STEP_MARKS) {
  const out = {};
  for (const mark of marks) {
    const times = runs.map((run) => (mark.text === null ? run.ms : run.steps.find((step) => matches(step, mark.text))?.at))
      .filter((at) => at !== undefined);
    if (times.length > 0) out[mark.label] = median(times);
  }
  return out;
}

/** Every step of one start, a line each. */
export const stepLines = (steps) => steps.map((step) => `  ${step.at.toFixed(1).padStart(8)}  ${step.text}`);
