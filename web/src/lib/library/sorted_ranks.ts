// Counts over sorted arrays of ranks (ascending, no repeats), as the series indexes keep tokens
// and bigrams.

/** How many ranks two sorted rank arrays share (of `b`, the part from `bFrom` to before `bTo`). */
export function sharedRanks(a: Int32Array, b: Int32Array, bFrom = 0, bTo = b.length): number {
  let shared = 0;
  for (let i = 0, j = bFrom; i < a.length && j < bTo; ) {
    if (a[i] === b[j]) {
      shared++;
      i++;
      j++;
    } else if (a[i] < b[j]) i++;
    else j++;
  }
  return shared;
}

/** Whether two sorted rank arrays share `needed` ranks; stops once the rest cannot make it up. */
export function sharesAtLeast(a: Int32Array, b: Int32Array, needed: number): boolean {
  let shared = 0;
  for (let i = 0, j = 0; i < a.length && j < b.length; ) {
    if (shared + Math.min(a.length - i, b.length - j) < needed) return false;
    if (a[i] === b[j]) {
      shared++;
      i++;
      j++;
    } else if (a[i] < b[j]) i++;
    else j++;
  }
  return shared >= needed;
}
