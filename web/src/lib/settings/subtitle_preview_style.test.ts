import { describe, expect, it } from 'vitest';
import { previewPlacement } from './subtitle_preview_style';

describe('previewPlacement', () => {
  it.each([
    [0, { edge: 'bottom', offsetPct: 4, maxHeightPct: 92 }],
    [8, { edge: 'bottom', offsetPct: 8, maxHeightPct: 88 }],
    [50, { edge: 'bottom', offsetPct: 50, maxHeightPct: 46 }],
    [51, { edge: 'top', offsetPct: 48, maxHeightPct: 48 }],
    [90, { edge: 'top', offsetPct: 10, maxHeightPct: 86 }]
  ])('subPos %s', (subPos, placement) => {
    expect(previewPlacement(subPos)).toEqual(placement);
  });
});
