import { describe, expect, it } from 'vitest';
import { perceptualGain } from './perceptual_gain';

describe('perceptualGain', () => {
  it.each([[0, 0], [-1, 0], [0.5, 0.03065], [1, 1], [1.5, 1.5]])('volume %s gives gain %s', (volume, gain) => {
    expect(perceptualGain(volume)).toBeCloseTo(gain, 4);
  });
});
