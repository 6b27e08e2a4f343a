import { describe, expect, it } from 'vitest';
import { clampCaptionPosition, type CaptionGeometry } from './caption_drag';

// An 800 x 450 element whose overlay covers it, with a 200 x 50 caption block at 300..500, 350..400.
const G: CaptionGeometry = { boxWidth: 800, boxHeight: 450, hostWidth: 800, hostHeight: 450, block: { left: 300, right: 500, top: 350, bottom: 400 } };

describe('caption position clamping', () => {
  it.each([
    ['inside stays', G, 10, -20, 10, -20],
    ['left edge: 4 px inside', G, -50, 0, -37, 0],
    ['right edge: 4 px inside', G, 60, 0, 37, 0],
    ['bottom edge: 4 px inside', G, 0, 30, 0, 46 / 450 * 100],
    ['far above: the top edge 4 px inside', G, 0, -99, 0, -346 / 450 * 100],
    ['a small box: held within -100..100', { ...G, boxWidth: 100, boxHeight: 100, hostWidth: 2000, hostHeight: 2000 }, -500, 500, -100, 100],
    ['a block wider than the element is centred', { ...G, block: { ...G.block, left: -100, right: 900 } }, 30, 0, 0, 0],
    ['an unmeasured box gives 0', { ...G, boxWidth: 0, boxHeight: 0 }, 40, 40, 0, 0],
  ])('%s', (_name, geometry, x, y, ex, ey) => {
    const got = clampCaptionPosition(x, y, geometry);
    expect(got.x).toBeCloseTo(ex, 6);
    expect(got.y).toBeCloseTo(ey, 6);
  });
});
