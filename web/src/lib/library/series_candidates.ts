// Which existing groups a series signature can join, found through indexes instead of by
// comparing it with every group. A group is compared by its first member's signature, and the
// similarity reaches the joining threshold only in these ways:
//  - equal signatures (also two empty ones);
//  - two signatures of one one-letter token each (no bigrams on either side counts as alike);
//  - equal first tokens and a bigram similarity (Dice) of at least 0.5;
//  - a shared token run covering at least 60 % of the shorter signature (the 0.9 rule needs 80 %,
//    the bigram rule for different first tokens 60 % unless Dice reaches 0.8);
//  - a Dice similarity of at least 0.8.
// Each way has its own index on the rarest tokens and bigrams first (prefix filtering: the k-th
// element two sets share stands within the first size - overlap + k elements of either, rarest
// first), so a signature is compared only with the few groups that can take it. The caller still
// decides on every candidate: the answer is a superset of the groups that can join.
//
// Keys are small integers (ranks below 2^11 for bigrams) kept in two-level maps, so no key needs
// a boxed number or a string; the rank arrays also serve the caller's Dice count.

export interface SignatureShape {
  /** The signature's tokens (lower case). */
  tokens: string[];
  /** The tokens joined with single spaces. */
  joined: string;
  bigrams: Set<string>;
}

/** A signature's tokens and bigrams as ranks, rarest first (both sorted ascending, no repeats). */
export interface RankedShape {
  tokens: Int32Array;
  bigrams: Int32Array;
  /** Rank of the first token; -1 for an empty signature. */
  first: number;
  /** How many signatures hold the first token. */
  firstShared: number;
}

/**
 * Numbers every token and bigram by how many signatures hold it (rarest first, ties by text),
 * once all signatures have been counted.
 */
export class RarityTable {
  private readonly tokenCounts = new Map<string, number>();
  private readonly bigramCounts = new Map<string, number>();
  private tokenRanks: Map<string, number> | null = null;
  private bigramRanks: Map<string, number> | null = null;

  count(shape: SignatureShape): void {
    for (const token of new Set(shape.tokens)) this.tokenCounts.set(token, (this.tokenCounts.get(token) ?? 0) + 1);
    for (const bigram of shape.bigrams) this.bigramCounts.set(bigram, (this.bigramCounts.get(bigram) ?? 0) + 1);
  }

  /** The shape in ranks; call once every signature has been counted. */
  rank(shape: SignatureShape): RankedShape {
    const tokens = (this.tokenRanks ??= rankByCount(this.tokenCounts));
    const bigrams = (this.bigramRanks ??= rankByCount(this.bigramCounts));
    return {
      tokens: sortedRanks(new Set(shape.tokens), tokens),
      bigrams: sortedRanks(shape.bigrams, bigrams),
      first: shape.tokens.length > 0 ? (tokens.get(shape.tokens[0]) ?? -1) : -1,
      firstShared: shape.tokens.length > 0 ? (this.tokenCounts.get(shape.tokens[0]) ?? 0) : 0
    };
  }
}

function rankByCount(counts: Map<string, number>): Map<string, number> {
  const sorted = [...counts].sort((a, b) => a[1] - b[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return new Map(sorted.map(([element], at) => [element, at]));
}

function sortedRanks(elements: Iterable<string>, table: Map<string, number>): Int32Array {
  const ranks: number[] = [];
  for (const element of elements) ranks.push(table.get(element) ?? -1);
  return Int32Array.from(ranks).sort();
}

/** How many ranks two sorted rank arrays share. */
export function sharedRanks(a: Int32Array, b: Int32Array): number {
  let shared = 0;
  for (let i = 0, j = 0; i < a.length && j < b.length; ) {
    if (a[i] === b[j]) {
      shared++;
      i++;
      j++;
    } else if (a[i] < b[j]) i++;
    else j++;
  }
  return shared;
}

/**
 * The rarest elements of a set of `size` that every set with at least share x `size` elements
 * in common with it shares `shared` of.
 */
function prefixLength(size: number, shareNumerator: number, shareDenominator: number, shared = 1): number {
  return Math.min(size, size - Math.ceil((shareNumerator * size) / shareDenominator) + shared);
}

/**
 * Groups whose first token this few signatures hold are all compared for the first-token rule:
 * cheaper than keying each by the pairs of its bigrams.
 */
const SMALL_FIRST_TOKEN = 32;

// Signatures are ASCII letters, digits and spaces: fewer bigrams than this radix, so a pair of
// bigram ranks makes one small integer.
const RADIX = 2048;

/** One group, or several in creation order: most keys hold one, which needs no array. */
type Groups = number | number[];

/** Groups under two-part integer keys. */
class KeyedLists {
  private readonly lists = new Map<number, Map<number, Groups>>();

  add(outer: number, inner: number, group: number): void {
    let byInner = this.lists.get(outer);
    if (!byInner) this.lists.set(outer, (byInner = new Map()));
    addTo(byInner, inner, group);
  }

  get(outer: number, inner: number): Groups | undefined {
    return this.lists.get(outer)?.get(inner);
  }
}

function addTo(index: Map<number, Groups>, key: number, group: number): void {
  const held = index.get(key);
  if (held === undefined) index.set(key, group);
  else if (typeof held === 'number') index.set(key, [held, group]);
  else held.push(group);
}

/** Calls `visit` with every pair (i < j) of the first `length` ranks. */
function eachPair(ranks: Int32Array, length: number, visit: (a: number, b: number) => void): void {
  for (let i = 0; i < length; i++) for (let j = i + 1; j < length; j++) visit(ranks[i], ranks[j]);
}

export class SeriesCandidateIndex {
  /** First group of each signature text. */
  private readonly byJoined = new Map<string, number>();
  /** First group whose signature is one one-letter token. */
  private firstLetterOnly: number | null = null;
  /**
   * Groups by their first token with bigrams a Dice of 0.5 shares (sharing a third of either set:
   * 2o >= (a + b) / 2 with b >= o): sets of four bigrams or more then share two of their prefix
   * and are keyed by its pairs; sets of up to three also meet one another through one bigram.
   */
  private readonly byFirstTokenPair = new KeyedLists();
  /** Groups by a first token few signatures hold (see SMALL_FIRST_TOKEN). */
  private readonly byFirstToken = new Map<number, Groups>();
  private readonly byFirstTokenBigram = new KeyedLists();
  /**
   * Groups by bigrams a Dice of 0.8 shares (two thirds of the larger set): sets of four or more
   * then share three and are keyed by the triples of their prefix (the rarest as the outer key);
   * a set of three also meets sets of two or three through two, a set of two only those, a set
   * of one only its like.
   */
  private readonly byCloseTriple = new KeyedLists();
  private readonly byClosePair = new KeyedLists();
  /** Groups by every token they hold (for a new signature that is the shorter one). */
  private readonly byToken = new Map<number, Groups>();
  /** Groups by the rarer part of their tokens (for a group signature that is the shorter one). */
  private readonly byRunToken = new Map<number, Groups>();
  /** Query stamps per group, so a candidate found through several keys is listed once. */
  private readonly seenAt: number[] = [];
  private query = 0;

  add(group: number, shape: SignatureShape, ranked: RankedShape): void {
    if (!this.byJoined.has(shape.joined)) this.byJoined.set(shape.joined, group);
    this.seenAt[group] = 0;
    if (shape.tokens.length === 0) return;
    if (shape.bigrams.size === 0) {
      this.firstLetterOnly ??= group;
      return;
    }
    const { bigrams, first } = ranked;
    const size = bigrams.length;
    if (ranked.firstShared <= SMALL_FIRST_TOKEN) {
      addTo(this.byFirstToken, first, group);
    } else {
      if (size <= 3) for (const bigram of bigrams) this.byFirstTokenBigram.add(first, bigram, group);
      eachPair(bigrams, prefixLength(size, 1, 3, 2), (a, b) => this.byFirstTokenPair.add(first, a * RADIX + b, group));
    }
    if (size === 1) this.byClosePair.add(bigrams[0], -1, group);
    if (size >= 2 && size <= 3) eachPair(bigrams, prefixLength(size, 2, 3, 2), (a, b) => this.byClosePair.add(a, b, group));
    if (size >= 3) this.eachTriple(bigrams, (a, bc) => this.byCloseTriple.add(a, bc, group));
    for (const token of ranked.tokens) addTo(this.byToken, token, group);
    for (const token of runTokens(shape, ranked)) addTo(this.byRunToken, token, group);
  }

  /** The groups `shape` may join, in creation order. */
  candidates(shape: SignatureShape, ranked: RankedShape): number[] {
    const stamp = ++this.query;
    const found: number[] = [];
    const take = (group: number | null | undefined) => {
      if (group === null || group === undefined || this.seenAt[group] === stamp) return;
      this.seenAt[group] = stamp;
      found.push(group);
    };
    const takeAll = (groups: Groups | undefined) => {
      if (typeof groups === 'number') take(groups);
      else if (groups) for (const group of groups) take(group);
    };
    take(this.byJoined.get(shape.joined));
    if (shape.tokens.length > 0) {
      if (shape.bigrams.size === 0) {
        take(this.firstLetterOnly);
      } else {
        const { bigrams, first } = ranked;
        const size = bigrams.length;
        if (ranked.firstShared <= SMALL_FIRST_TOKEN) {
          takeAll(this.byFirstToken.get(first));
        } else {
          if (size <= 3) for (const bigram of bigrams) takeAll(this.byFirstTokenBigram.get(first, bigram));
          eachPair(bigrams, prefixLength(size, 1, 3, 2), (a, b) => takeAll(this.byFirstTokenPair.get(first, a * RADIX + b)));
        }
        if (size === 1) takeAll(this.byClosePair.get(bigrams[0], -1));
        if (size >= 2 && size <= 3) eachPair(bigrams, prefixLength(size, 2, 3, 2), (a, b) => takeAll(this.byClosePair.get(a, b)));
        if (size >= 3) this.eachTriple(bigrams, (a, bc) => takeAll(this.byCloseTriple.get(a, bc)));
        for (const token of runTokens(shape, ranked)) takeAll(this.byToken.get(token));
        for (const token of ranked.tokens) takeAll(this.byRunToken.get(token));
      }
    }
    return found.sort((a, b) => a - b);
  }

  private eachTriple(bigrams: Int32Array, visit: (a: number, bc: number) => void): void {
    const length = prefixLength(bigrams.length, 2, 3, 3);
    for (let i = 0; i < length; i++) {
      for (let j = i + 1; j < length; j++) {
        for (let k = j + 1; k < length; k++) visit(bigrams[i], bigrams[j] * RADIX + bigrams[k]);
      }
    }
  }
}

/** A run over 60 % of the shorter signature leaves at most 40 % of its positions outside. */
function runTokens(shape: SignatureShape, ranked: RankedShape): Int32Array {
  return ranked.tokens.subarray(0, prefixLength(shape.tokens.length, 3, 5));
}
