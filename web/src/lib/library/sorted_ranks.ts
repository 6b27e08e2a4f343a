// Counts over sorted arrays of ranks (ascending, no repeats), as the series indexes keep tokens
// and bigrams.

/**
 * How many ranks two sorted rank arrays share (of `b`, the part from `bFrom` to before `bTo`).
 * With `needed`, the count stops (below it) as soon as the rest cannot bring it to `needed`.
 */
export function sharedRanks(a: Int32Array, b: Int32Array, bFrom = 0, bTo = b.length, needed = 0): number {
  let shared = 0;
  for (let i = 0, j = bFrom; i < a.length && j < bTo; ) {
    if (shared + Math.min(a.length - i, bTo - j) < needed) break;
    if (a[i] === b[j]) {
      shared++;
      i++;
      j++;
    } else if (a[i] < b[j]) i++;
    else j++;
  }
  return shared;
}
