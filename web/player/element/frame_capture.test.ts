import { describe, expect, it } from 'vitest';
import { brightnessSpread } from './frame_capture';

const pixels = (...values: number[][]) => new Uint8ClampedArray(values.flatMap((rgb) => [...rgb, 255]));

describe('brightnessSpread', () => {
  it.each([
    ['an all-black picture', pixels([0, 0, 0], [0, 0, 0]), 0],
    ['black with a faint noise under the blank threshold', pixels([0, 0, 0], [3, 5, 2]), 5],
    ['a dark grey and a red pixel', pixels([20, 20, 20], [200, 10, 10]), 180],
    ['nothing read', new Uint8ClampedArray(), 0],
  ])('%s', (_name, data, spread) => {
    expect(brightnessSpread(data)).toBe(spread);
  });
});
