// Every pair of signatures whose bigram sets reach a Dice similarity of 0.8, found in one pass
// from the smallest set up (the all-pairs form of prefix filtering). Two sets that close share at
// least 2 (a + b) / 5 bigrams and the smaller holds at least two thirds of the larger. Ranked
// rarest first, the third bigram two such sets share stands within the first size - overlap + 3
// of each. A set is met only by later, larger sets once it is listed, so it lists the pairs of
// its rarest b - 4b/5 + 3 bigrams; a set probing the smaller ones looks up the pairs of its first
// a - 2 (a + 2a/3) / 5 + 3. A set found through three pairs (three shared bigrams), of a size
// in reach, and whose matched places leave room for the overlap (positional filter) is then
// compared whole.

import { KeyedLists } from './keyed_lists';
import { sharedRanks } from './sorted_ranks';

/** The overlap a Dice similarity of 0.8 needs between sets of sizes a and b. */
const closeOverlap = (a: number, b: number) => Math.ceil((2 * (a + b)) / 5);
/** Whether `overlap` shared elements give sets of sizes a and b a Dice similarity of 0.8. */
const isClose = (overlap: number, a: number, b: number) => 5 * overlap >= 2 * (a + b);
/** The smallest set size that can reach a Dice of 0.8 with a set of `size`. */
const smallestPartner = (size: number) => Math.ceil((2 * size) / 3);
/** The rarest elements a set keeps in the lists: three of them meet any set at least its size. */
const indexedLength = (size: number) => Math.min(size, size - Math.ceil((4 * size) / 5) + 3);
/** The rarest elements a set looks up: three of them meet any smaller set it can reach. */
const probedLength = (size: number) => Math.min(size, size - closeOverlap(size, smallestPartner(size)) + 3);
/** The pairs of listed elements two close sets share: three shared elements make three pairs. */
const pairsNeeded = (a: number, b: number) => (closeOverlap(a, b) >= 3 ? 3 : 1);
/** A number for the pair of elements a < b, each pair its own, below b (b + 1) / 2. */
const pairKey = (a: number, b: number) => (b * (b - 1)) / 2 + a;
/**
 * List entries carry the set's size and the places of the pair's elements in it. A signature's
 * characters are 26 letters, 10 digits and the space, so a set holds at most 37 x 37 = 1,369
 * bigrams (11 bits) and lists at most a fifth of them and three more (10 bits a place).
 */
const PLACE_BITS = 10;
const PLACE_MASK = (1 << PLACE_BITS) - 1;
const packPlaces = (size: number, first: number, second: number) => (((size << PLACE_BITS) | first) << PLACE_BITS) | second;
const MAX_SET_SIZE = 37 * 37;

export class ClosePairs {
  private readonly from: Int32Array;
  private readonly partners: Int32Array;

  /**
   * The close pairs among `sets`: each a set's bigram ranks, sorted ascending (rarest first),
   * without repeats, every rank below `kinds`, at most MAX_SET_SIZE of them. An empty set has no
   * partner here.
   */
  constructor(sets: Int32Array[], kinds: number) {
    const count = sets.length;
    const sizes = Int32Array.from(sets, (set) => set.length);
    const largest = sizes.reduce((most, size) => Math.max(most, size), 0);
    if (largest > MAX_SET_SIZE) throw new Error(`ClosePairs: a set of ${largest} bigrams, more than a signature can hold (${MAX_SET_SIZE})`);
    const order = sizeOrder(sizes, largest);
    // Sets of two or more bigrams by each pair of their listed ones; sets of one bigram by it (a
    // close set is one of the same bigram).
    const pairs = new KeyedLists(Math.max(1, pairKey(kinds - 2, kinds - 1) + 1));
    const singles = new KeyedLists(Math.max(1, kinds));
    for (const set of sets) {
      if (set.length === 1) singles.add(set[0], 0);
      const indexed = indexedLength(set.length);
      for (let j = 1; j < indexed; j++) for (let i = 0; i < j; i++) pairs.add(pairKey(set[i], set[j]), 0);
    }
    pairs.seal();
    singles.seal();
    // Per probe: the stamp and the pairs counted of each set met (-1 once it cannot reach), side
    // by side, and the sets met.
    const state = new Int32Array(2 * count).fill(-1);
    const met = new Int32Array(count);
    let found = new Int32Array(64);
    let pairCount = 0;
    const keep = (a: number, b: number) => {
      if (2 * pairCount + 2 > found.length) {
        const larger = new Int32Array(2 * found.length);
        larger.set(found);
        found = larger;
      }
      found[2 * pairCount] = a;
      found[2 * pairCount + 1] = b;
      pairCount++;
    };
    for (let step = 0; step < order.length; step++) {
      const probe = order[step];
      const set = sets[probe];
      const size = set.length;
      if (size === 1) {
        const slot = singles.find(set[0]);
        if (slot >= 0) for (let place = singles.start(slot), end = singles.end(slot); place < end; place++) keep(probe, singles.value(place));
        singles.add(set[0], probe);
        continue;
      }
      const smallest = smallestPartner(size);
      const probed = probedLength(size);
      let metCount = 0;
      for (let j = 1; j < probed; j++) {
        for (let i = 0; i < j; i++) {
          const slot = pairs.find(pairKey(set[i], set[j]));
          if (slot < 0) continue;
          for (let place = pairs.start(slot), end = pairs.end(slot); place < end; place++) {
            const other = pairs.value(place);
            let counted = 0;
            if (state[2 * other] === step) counted = state[2 * other + 1];
            else {
              state[2 * other] = step;
              met[metCount++] = other;
            }
            if (counted < 0) continue;
            const packed = pairs.extra(place);
            const otherSize = packed >>> (2 * PLACE_BITS);
            if (otherSize < smallest) {
              state[2 * other + 1] = -1;
              continue;
            }
            // Positional filter: what the two can share before the pair, between its elements and after it.
            const otherI = (packed >>> PLACE_BITS) & PLACE_MASK;
            const otherJ = packed & PLACE_MASK;
            const possible = Math.min(i, otherI) + 2 + Math.min(j - i - 1, otherJ - otherI - 1) + Math.min(size - j - 1, otherSize - otherJ - 1);
            state[2 * other + 1] = isClose(possible, size, otherSize) ? counted + 1 : -1;
          }
        }
      }
      for (let at = 0; at < metCount; at++) {
        const other = met[at];
        const otherSize = sizes[other];
        if (state[2 * other + 1] < pairsNeeded(size, otherSize)) continue;
        const needed = closeOverlap(size, otherSize);
        if (sharedRanks(set, sets[other], 0, otherSize, needed) >= needed) keep(probe, other);
      }
      const indexed = indexedLength(size);
      for (let j = 1; j < indexed; j++) for (let i = 0; i < j; i++) pairs.add(pairKey(set[i], set[j]), probe, packPlaces(size, i, j));
    }
    // Each set's partners in one run, in ascending order.
    this.from = new Int32Array(count + 1);
    for (let at = 0; at < 2 * pairCount; at++) this.from[found[at] + 1]++;
    for (let set = 0; set < count; set++) this.from[set + 1] += this.from[set];
    const filled = this.from.slice(0, count);
    this.partners = new Int32Array(2 * pairCount);
    for (let pair = 0; pair < pairCount; pair++) {
      const a = found[2 * pair];
      const b = found[2 * pair + 1];
      this.partners[filled[a]++] = b;
      this.partners[filled[b]++] = a;
    }
    for (let set = 0; set < count; set++) this.partners.subarray(this.from[set], this.from[set + 1]).sort();
  }

  /** Calls `take` with every set close to `set`, in ascending order. */
  forEachPartner(set: number, take: (partner: number) => void): void {
    for (let at = this.from[set], end = this.from[set + 1]; at < end; at++) take(this.partners[at]);
  }
}

/** The sets' numbers by size, smallest first (ties by number). */
function sizeOrder(sizes: Int32Array, largest: number): Int32Array {
  const from = new Int32Array(largest + 2);
  for (const size of sizes) from[size + 1]++;
  for (let size = 0; size <= largest; size++) from[size + 1] += from[size];
  const order = new Int32Array(sizes.length);
  sizes.forEach((size, at) => (order[from[size]++] = at));
  return order;
}
