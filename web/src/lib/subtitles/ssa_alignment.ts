/**
 * SSA numbers alignments 1-3 along the bottom (left, centre, right), plus 4 for the top and
 * plus 8 for the middle; ASS uses numpad numbers (1-3 bottom, 4-6 middle, 7-9 top). SSA
 * styles and the legacy \a tag are in SSA numbers; any other number is bottom centre.
 */
const SSA_TO_NUMPAD: Readonly<Record<number, number>> = { 1: 1, 2: 2, 3: 3, 5: 7, 6: 8, 7: 9, 9: 4, 10: 5, 11: 6 };

export function ssaAlignmentToNumpad(alignment: number): number {
  return SSA_TO_NUMPAD[alignment] ?? 2;
}
