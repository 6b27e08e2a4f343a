// The subtitle offset of the menu's sync buttons (seconds; positive shows cues earlier).

export const OFFSET_STEPS = [
  { label: '-0.5s', title: 'Mundurkan 0.5 detik', step: -0.5 },
  { label: '-0.1s', title: 'Mundurkan 0.1 detik', step: -0.1 },
  { label: '0.0s', title: 'Reset offset ke 0s', step: null },
  { label: '+0.1s', title: 'Majukan 0.1 detik', step: 0.1 },
  { label: '+0.5s', title: 'Majukan 0.5 detik', step: 0.5 }
] as const;

/** The offset after one button: `step` added and rounded to one decimal, or 0 for the reset (null). */
export function stepOffset(offset: number, step: number | null): number {
  if (step === null) return 0;
  const next = Math.round((offset + step) * 10) / 10;
  return Object.is(next, -0) ? 0 : next;
}

/** "+0.5s", "0.0s", "-1.2s". */
export function formatOffset(offset: number): string {
  return `${offset > 0 ? '+' : ''}${offset.toFixed(1)}s`;
}
