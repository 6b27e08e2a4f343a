import { describe, expect, it } from 'vitest';
import { BarTracker, CROP_CONFIRMATIONS, FULL_CROP, measureBars, type CropRect, type FrameSample } from './black_bars';

const SIZE = 64;

/** A 64 x 64 sample: black outside `picture` (pixel edges), a textured mid-grey inside; `paint` changes single pixels. */
function frame(picture: { left: number; top: number; right: number; bottom: number }, options: {
  content?: number; paint?: (x: number, y: number) => number | undefined;
} = {}): FrameSample {
  const data = new Uint8Array(SIZE * SIZE * 4);
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      const inside = x >= picture.left && x < SIZE - picture.right && y >= picture.top && y < SIZE - picture.bottom;
      // Limited-range black with a little coding noise in the bars.
      let v = inside ? (options.content ?? 120) + ((x * 7 + y * 13) % 40) - 20 : 16 + ((x + y) % 3);
      v = options.paint?.(x, y) ?? v;
      data.set([v, v, v, 255], (y * SIZE + x) * 4);
    }
  }
  return { width: SIZE, height: SIZE, data };
}

const whole = { left: 0, top: 0, right: 0, bottom: 0 };
const crop = (left: number, top: number, right = left, bottom = top): CropRect =>
  ({ x0: left / SIZE, y0: top / SIZE, x1: 1 - right / SIZE, y1: 1 - bottom / SIZE });

describe('measureBars', () => {
  it.each([
    { name: 'no bars', sample: frame(whole), crop: FULL_CROP },
    { name: 'a letterbox', sample: frame({ left: 0, top: 8, right: 0, bottom: 8 }), crop: crop(0, 8) },
    { name: 'a pillarbox', sample: frame({ left: 8, top: 0, right: 8, bottom: 0 }), crop: crop(8, 0) },
    { name: 'both (a windowbox)', sample: frame({ left: 6, top: 10, right: 6, bottom: 10 }), crop: crop(6, 10) },
    { name: 'uneven bars, cut to the thinner one', sample: frame({ left: 0, top: 8, right: 0, bottom: 10 }), crop: crop(0, 8) },
    { name: 'a dark band on one side only (a night sky)', sample: frame({ left: 0, top: 20, right: 0, bottom: 0 }), crop: FULL_CROP },
    { name: 'a bar thinner than 2 %', sample: frame({ left: 0, top: 1, right: 0, bottom: 1 }), crop: FULL_CROP },
    { name: 'bright specks inside the bars', crop: crop(0, 8),
      sample: frame({ left: 0, top: 8, right: 0, bottom: 8 }, { paint: (x, y) => ((y < 8 || y >= 56) && x % 23 === 5 ? 235 : undefined) }) },
    { name: 'a noisy line at the very edge before the bar', crop: crop(0, 8),
      sample: frame({ left: 0, top: 8, right: 0, bottom: 8 }, { paint: (x, y) => (y === 0 || y === 63 ? 100 + (x % 50) : undefined) }) },
  ])('$name', ({ sample, crop: expected }) => {
    const measured = measureBars(sample)!;
    for (const edge of ['x0', 'y0', 'x1', 'y1'] as const) expect(measured[edge]).toBeCloseTo(expected[edge], 6);
  });

  it.each([
    { name: 'an all-black frame', sample: frame({ left: 0, top: 64, right: 0, bottom: 0 }) },
    { name: 'a dark scene inside a letterbox', sample: frame({ left: 0, top: 8, right: 0, bottom: 8 }, { content: 30 }) },
    { name: '"bars" that leave under 40 % of the picture', sample: frame({ left: 0, top: 20, right: 0, bottom: 20 }) },
    { name: 'a sample shorter than its size says', sample: { width: 64, height: 64, data: new Uint8Array(100) } },
    { name: 'a sample without pixels', sample: { width: 0, height: 0, data: new Uint8Array(0) } },
  ])('cannot tell from $name', ({ sample }) => {
    expect(measureBars(sample)).toBeNull();
  });
});

describe('BarTracker', () => {
  const letterbox = crop(0, 8);
  const wider = crop(0, 12);

  /** Feeds the measurements in turn; answers what each one applied. */
  function track(measurements: Array<CropRect | null>, tracker = new BarTracker()) {
    return measurements.map((m) => tracker.update(m));
  }

  it.each([
    { name: 'takes the first measurement after a reset at once', feed: [letterbox], applied: [letterbox] },
    { name: 'ignores frames that cannot tell', feed: [null, null, letterbox], applied: [null, null, letterbox] },
    { name: 'needs a change to persist before it applies',
      feed: [letterbox, ...Array(CROP_CONFIRMATIONS).fill(wider)], applied: [letterbox, null, null, wider] },
    { name: 'does not flicker on a change that comes and goes',
      feed: [letterbox, wider, letterbox, wider, wider, letterbox], applied: [letterbox, null, null, null, null, null] },
    { name: 'restarts the streak when another crop comes in between',
      feed: [letterbox, wider, FULL_CROP, wider, wider], applied: [letterbox, null, null, null, null] },
    { name: 'lets a frame that cannot tell (a dark one) neither count nor break the streak',
      feed: [letterbox, wider, null, wider, wider], applied: [letterbox, null, null, null, wider] },
    { name: 'treats measurements within the tolerance as the same crop',
      feed: [letterbox, crop(0, 8.5), crop(0, 7.5), crop(0, 8.4)], applied: [letterbox, null, null, null] },
    { name: 'goes back to the whole picture once the bars are gone for long enough',
      feed: [letterbox, FULL_CROP, FULL_CROP, FULL_CROP], applied: [letterbox, null, null, FULL_CROP] },
  ])('$name', ({ feed, applied }) => {
    expect(track(feed)).toEqual(applied);
  });

  it('starts over after a reset', () => {
    const tracker = new BarTracker();
    track([letterbox], tracker);
    tracker.reset();
    expect(tracker.applied).toEqual(FULL_CROP);
    expect(track([wider], tracker)).toEqual([wider]);
  });
});
