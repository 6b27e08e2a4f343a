import { describe, expect, it } from 'vitest';
import { AmbientGlow, GLOW_GRID, gridColors } from './ambient_glow';

/** A 16 x 16 sample coloured by `color(x, y)`. */
function sample(color: (x: number, y: number) => [number, number, number], width = 16, height = 16) {
  const data = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) data.set([...color(x, y), 255], (y * width + x) * 4);
  return { width, height, data };
}

const cell = (colors: Float32Array, gx: number, gy: number) => [...colors.slice((gy * GLOW_GRID + gx) * 3, (gy * GLOW_GRID + gx) * 3 + 3)];
const uniform = (v: number) => new Float32Array(GLOW_GRID * GLOW_GRID * 3).fill(v);

describe('gridColors', () => {
  it('averages each cell of the grid, rows from the top', () => {
    // Red left half, blue right half; the top quarter white; one cell's pixels alternate black and white.
    const colors = gridColors(sample((x, y) => {
      if (y < 4) return [255, 255, 255];
      if (x >= 4 && x < 8 && y >= 8 && y < 12) return (x + y) % 2 ? [255, 255, 255] : [0, 0, 0];
      return x < 8 ? [255, 0, 0] : [0, 0, 255];
    }))!;
    expect(cell(colors, 0, 0)).toEqual([1, 1, 1]);
    expect(cell(colors, 0, 1)).toEqual([1, 0, 0]);
    expect(cell(colors, 3, 3)).toEqual([0, 0, 1]);
    expect(cell(colors, 1, 2).map((v) => Number(v.toFixed(3)))).toEqual([0.5, 0.5, 0.5]);
  });

  it.each([
    { name: 'smaller than the grid', value: sample(() => [0, 0, 0], 2, 2) },
    { name: 'shorter than its size says', value: { width: 16, height: 16, data: new Uint8Array(16) } },
  ])('refuses a sample $name', ({ value }) => {
    expect(gridColors(value)).toBeNull();
  });
});

describe('AmbientGlow', () => {
  it('takes its first colours as they are and has none before', () => {
    const glow = new AmbientGlow();
    expect(glow.advance(1_000)).toBeNull();
    glow.setTarget(uniform(0.5));
    expect([...glow.advance(1_000)!]).toEqual([...uniform(0.5)]);
  });

  it.each([
    // A small change eases with a time constant of 0.8 s: 1 - e^-(t / 800 ms) of the way.
    { name: 'a small change eases slowly', to: 0.6, steps: [100, 800, 5_000], expected: [0.5118, 0.5675, 0.5999] },
    // A cut (a large change) is followed faster, so the glow does not lag a new scene for long.
    { name: 'a scene cut is followed faster', to: 1, steps: [100], expected: [0.6648] },
  ])('$name', ({ to, steps, expected }) => {
    const glow = new AmbientGlow();
    glow.setTarget(uniform(0.5));
    glow.advance(1_000);
    glow.setTarget(uniform(to));
    let now = 1_000;
    const seen = steps.map((dt) => Number(glow.advance((now += dt))![0].toFixed(4)));
    expect(seen).toEqual(expected);
  });

  it('does not depend on how often it is drawn, only on the time that passed', () => {
    const coarse = new AmbientGlow();
    const fine = new AmbientGlow();
    for (const glow of [coarse, fine]) {
      glow.setTarget(uniform(0.4));
      glow.advance(1_000);
      glow.setTarget(uniform(0.5));
    }
    coarse.advance(1_400);
    for (let t = 1_016; t <= 1_400; t += 16) fine.advance(t);
    expect(fine.advance(1_400)![0]).toBeCloseTo(coarse.advance(1_400)![0], 6);
  });

  it('forgets its colours on reset', () => {
    const glow = new AmbientGlow();
    glow.setTarget(uniform(0.5));
    glow.reset();
    expect(glow.hasColors).toBe(false);
    expect(glow.advance(2_000)).toBeNull();
  });
});
