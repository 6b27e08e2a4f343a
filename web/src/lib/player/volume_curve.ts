// The playback component turns its volume into gain along an exponential curve; this is that
// curve's inverse, so the gain heard equals the slider's linear level in both tiers.

const CURVE_EXPONENT = 6.908;
const CURVE_SPAN = Math.exp(CURVE_EXPONENT) - 1;

/** The component volume that gives the linear level `v` (0 to 1). */
export function mapVolumeForVexi(v: number): number {
  if (!(v > 0)) return 0;
  if (v >= 1) return 1;
  const mapped = Math.log(v * CURVE_SPAN + 1) / CURVE_EXPONENT;
  return Math.min(1, Math.max(0, mapped));
}

/** A level clamped to [0, 1] and rounded to two decimals; not a number gives 0. */
export function clampVolume(v: number): number {
  if (typeof v !== 'number' || Number.isNaN(v)) return 0;
  return Math.round(Math.min(1, Math.max(0, v)) * 100) / 100;
}
