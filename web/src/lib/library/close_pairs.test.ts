import { describe, expect, it } from 'vitest';
import { ClosePairs } from './close_pairs';

/** Pairs of sets with a Dice similarity of at least 0.8, by comparing every two. */
function plainPairs(sets: Int32Array[]): Array<[number, number]> {
  const pairs: Array<[number, number]> = [];
  for (let a = 0; a < sets.length; a++) {
    for (let b = a + 1; b < sets.length; b++) {
      if (sets[a].length === 0 || sets[b].length === 0) continue;
      const shared = sets[a].filter((rank) => sets[b].includes(rank)).length;
      if (5 * 2 * shared >= 4 * (sets[a].length + sets[b].length)) pairs.push([a, b]);
    }
  }
  return pairs;
}

function foundPairs(sets: Int32Array[], kinds: number): Array<[number, number]> {
  const close = new ClosePairs(sets, kinds);
  const pairs: Array<[number, number]> = [];
  sets.forEach((_, a) => close.forEachPartner(a, (b) => {
    if (a < b) pairs.push([a, b]);
  }));
  return pairs;
}

describe('ClosePairs', () => {
  // Sets made by changing a few elements of a few bases, so many pairs sit near the threshold;
  // ranks skewed so low (rare) ranks are few, as in real signatures.
  it.each([1, 2, 3, 4])('finds the pairs of the plain comparison (seed %i)', (seedNumber) => {
    let seed = seedNumber;
    const next = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 4294967296);
    const kinds = 60;
    const rank = () => Math.floor(kinds * Math.sqrt(next()));
    const bases = Array.from({ length: 12 }, () => Array.from({ length: 1 + Math.floor(next() * 24) }, rank));
    const sets = Array.from({ length: 400 }, () => {
      const base = bases[Math.floor(next() * bases.length)].filter(() => next() > 0.12);
      for (let extra = Math.floor(next() * 4); extra > 0; extra--) base.push(rank());
      return Int32Array.from(new Set(base)).sort();
    });
    expect(foundPairs(sets, kinds)).toEqual(plainPairs(sets));
  });

  it.each([
    ['one bigram alike', [[3], [3], [4]], [[0, 1]]],
    ['two of two, not one of two', [[1, 2], [1, 2], [1]], [[0, 1]]],
    ['Dice 0.89 and 0.86 in, 0.75 out', [[1, 2, 3, 4, 5], [1, 2, 3, 4], [2, 3, 4]], [[0, 1], [1, 2]]],
    ['empty sets', [[], [], [7]], []]
  ])('%s', (_, lists, pairs) => {
    expect(foundPairs(lists.map((list) => Int32Array.from(list)), 8)).toEqual(pairs);
  });

  it('refuses a set larger than a signature can hold', () => {
    expect(() => new ClosePairs([Int32Array.from({ length: 1370 }, (_, at) => at)], 1370)).toThrow(/1370 bigrams/);
  });
});
