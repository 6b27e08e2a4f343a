// Volume to gain on a perceptual (exponential) curve: 0 at 0, the volume itself from 1 up.
const CURVE = 6.908;

export function perceptualGain(volume: number): number {
  if (!(volume > 0)) return 0;
  if (volume >= 1) return volume;
  return (Math.exp(CURVE * volume) - 1) / (Math.exp(CURVE) - 1);
}
