// The colours of the ambient glow: a small RGBA copy of the picture reduced to a coarse grid
// of average colours, and eased over time towards the latest sample so the glow drifts
// instead of flashing with every cut.
import type { FrameSample } from './black_bars';

/** The glow is drawn from GLOW_GRID x GLOW_GRID colours. */
export const GLOW_GRID = 4;
/** Time for the glow to cover about two thirds of the way to a new colour. */
const EASE_MS = 800;
/** A change this large (mean per channel, 0-1) is a scene cut, followed faster. */
const CUT_CHANGE = 0.25;
const CUT_EASE_MS = 250;

/** Average colours (0-1) of GLOW_GRID x GLOW_GRID cells, row by row from the top, or null for an unusable sample. */
export function gridColors(sample: FrameSample): Float32Array | null {
  const { width, height, data } = sample;
  if (!(Number.isInteger(width) && Number.isInteger(height) && width >= GLOW_GRID && height >= GLOW_GRID)) return null;
  if (data.length < width * height * 4) return null;
  const sums = new Float64Array(GLOW_GRID * GLOW_GRID * 3);
  const counts = new Uint32Array(GLOW_GRID * GLOW_GRID);
  for (let y = 0; y < height; y++) {
    const gy = Math.min(GLOW_GRID - 1, Math.floor((y * GLOW_GRID) / height));
    for (let x = 0; x < width; x++) {
      const cell = gy * GLOW_GRID + Math.min(GLOW_GRID - 1, Math.floor((x * GLOW_GRID) / width));
      const i = (y * width + x) * 4;
      sums[cell * 3] += data[i];
      sums[cell * 3 + 1] += data[i + 1];
      sums[cell * 3 + 2] += data[i + 2];
      counts[cell]++;
    }
  }
  const colors = new Float32Array(sums.length);
  for (let i = 0; i < colors.length; i++) colors[i] = sums[i] / counts[Math.floor(i / 3)] / 255;
  return colors;
}

export class AmbientGlow {
  private current: Float32Array | null = null;
  private target: Float32Array | null = null;
  private lastAt = 0;

  get hasColors(): boolean { return this.current !== null; }

  /** A new sample to move towards; the first one is taken as it is. */
  setTarget(colors: Float32Array): void {
    this.target = colors.slice();
    if (!this.current) this.current = colors.slice();
  }

  /** The colours at `nowMs`, eased towards the target since the last call. */
  advance(nowMs: number): Float32Array | null {
    const current = this.current;
    const target = this.target;
    if (!current || !target) return current;
    const dt = this.lastAt > 0 ? Math.max(0, nowMs - this.lastAt) : 0;
    this.lastAt = nowMs;
    let change = 0;
    for (let i = 0; i < current.length; i++) change += Math.abs(target[i] - current[i]);
    change /= current.length;
    const k = 1 - Math.exp(-dt / (change > CUT_CHANGE ? CUT_EASE_MS : EASE_MS));
    for (let i = 0; i < current.length; i++) current[i] += (target[i] - current[i]) * k;
    return current;
  }

  reset(): void {
    this.current = this.target = null;
    this.lastAt = 0;
  }
}
