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
// The first-token rule keeps one posting list per prefix bigram, with the bigram's place in the
// group's ranks, and counts per query how many of its prefix bigrams each group holds; a group
// whose remaining bigrams can no longer reach the overlap a Dice of 0.5 needs is dropped there
// (positional filtering). The close rule keys groups by hashed triples of prefix bigrams. Keys are
// small integers; the rank arrays also serve the caller's Dice count.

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
 * cheaper than counting shared bigrams among them.
 */
const SMALL_FIRST_TOKEN = 32;

/** One group, or several in creation order: most keys hold one, which needs no array. */
type Groups = number | number[];

function addTo(index: Map<number, Groups>, key: number, group: number): void {
  const held = index.get(key);
  if (held === undefined) index.set(key, group);
  else if (typeof held === 'number') index.set(key, [held, group]);
  else held.push(group);
}

/** Groups' shared-element counts for one query at a time; stamps mark the query a count is for. */
class SharedCounter {
  private readonly stampOf: number[] = [];
  private readonly countOf: number[] = [];
  private query = 0;

  begin(): void {
    this.query++;
  }

  /** Whether `group` is met for the first time in this query (its count then starts at 0). */
  meet(group: number): boolean {
    if (this.stampOf[group] === this.query) return false;
    this.stampOf[group] = this.query;
    this.countOf[group] = 0;
    return true;
  }

  count(group: number): number {
    return this.countOf[group];
  }

  set(group: number, count: number): void {
    this.countOf[group] = count;
  }
}

/** Position fields are capped: a smaller position only makes the overlap bound looser. */
const POSITIONS = 1024;

/**
 * Groups by the elements of their prefix, each entry with the element's position in the group's
 * ranks. A group is a candidate when it holds `needed` of a query's prefix elements and the
 * overlap still possible at every shared element (those before it plus the rest of the shorter
 * remainder) reaches `overlapNeeded(query size, group size)`.
 */
class PostingLists {
  private readonly lists = new Map<number, Groups>();
  private readonly sizeOf: number[] = [];

  constructor(
    private readonly needed: number,
    private readonly overlapNeeded: (a: number, b: number) => number
  ) {}

  add(elements: Int32Array, length: number, group: number): void {
    this.sizeOf[group] = elements.length;
    for (let at = 0; at < length; at++) addTo(this.lists, elements[at], group * POSITIONS + Math.min(at, POSITIONS - 1));
  }

  find(elements: Int32Array, length: number, counter: SharedCounter, take: (group: number) => void): void {
    counter.begin();
    const size = elements.length;
    const met: number[] = [];
    const meet = (entry: number, at: number) => {
      const group = Math.floor(entry / POSITIONS);
      const position = entry % POSITIONS;
      if (counter.meet(group)) met.push(group);
      const count = counter.count(group);
      if (count < 0) return;
      const groupSize = this.sizeOf[group];
      const possible = count + 1 + Math.min(size - at - 1, groupSize - position - 1);
      counter.set(group, possible < this.overlapNeeded(size, groupSize) ? -1 : count + 1);
    };
    for (let at = 0; at < length; at++) {
      const entries = this.lists.get(elements[at]);
      if (entries === undefined) continue;
      if (typeof entries === 'number') meet(entries, at);
      else for (const entry of entries) meet(entry, at);
    }
    for (const group of met) if (counter.count(group) >= this.needed) take(group);
  }
}

/**
 * Groups under a hash of three bigram ranks: two sets with three prefix elements in common meet
 * under the key of those three. Different triples may share a key; that only adds candidates.
 */
class TripleKeys {
  private readonly lists = new Map<number, Groups>();

  add(elements: Int32Array, length: number, group: number): void {
    eachTriple(elements, length, (key) => addTo(this.lists, key, group));
  }

  find(elements: Int32Array, length: number, take: (group: number) => void): void {
    eachTriple(elements, length, (key) => {
      const groups = this.lists.get(key);
      if (typeof groups === 'number') take(groups);
      else if (groups) for (const group of groups) take(group);
    });
  }
}

/** Calls `visit` with a small-integer key for every triple (i < j < k) of the first `length` ranks. */
function eachTriple(ranks: Int32Array, length: number, visit: (key: number) => void): void {
  for (let i = 0; i < length; i++) {
    const a = Math.imul(ranks[i] + 1, 0x9e3779b1);
    for (let j = i + 1; j < length; j++) {
      const ab = Math.imul(a ^ (ranks[j] + 1), 0x85ebca6b);
      for (let k = j + 1; k < length; k++) visit((Math.imul(ab ^ (ranks[k] + 1), 0xc2b2ae35) >>> 2) & 0x3fffffff);
    }
  }
}

/** The overlap a Dice similarity of 0.5 needs between sets of sizes a and b. */
const diceHalfOverlap = (a: number, b: number) => Math.ceil((a + b) / 4);
const anyOverlap = () => 0;

export class SeriesCandidateIndex {
  /** First group of each signature text. */
  private readonly byJoined = new Map<string, number>();
  /** First group whose signature is one one-letter token. */
  private firstLetterOnly: number | null = null;
  /**
   * Per common first token, groups by the bigrams a Dice of 0.5 shares (a third of either set:
   * 2o >= (a + b) / 2 with b >= o): sets of four bigrams or more then share two of their prefix;
   * sets of up to three also meet one another through one bigram.
   */
  private readonly byFirstTokenBigrams = new Map<number, PostingLists>();
  /** Groups by a first token few signatures hold (see SMALL_FIRST_TOKEN). */
  private readonly byFirstToken = new Map<number, Groups>();
  private readonly byFirstTokenBigram = new Map<number, Map<number, Groups>>();
  /**
   * Groups by bigrams a Dice of 0.8 shares (two thirds of the larger set): sets of three or more
   * then share three of their prefix; a set of three also meets sets of two or three through
   * two, a set of two only those, a set of one only its like.
   */
  private readonly byCloseBigrams = new TripleKeys();
  private readonly byCloseSmall = new PostingLists(2, anyOverlap);
  private readonly byOnlyBigram = new Map<number, Groups>();
  /** Groups by every token they hold (for a new signature that is the shorter one). */
  private readonly byToken = new Map<number, Groups>();
  /** Groups by the rarer part of their tokens (for a group signature that is the shorter one). */
  private readonly byRunToken = new Map<number, Groups>();
  private readonly counter = new SharedCounter();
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
      if (size <= 3) {
        let byBigram = this.byFirstTokenBigram.get(first);
        if (!byBigram) this.byFirstTokenBigram.set(first, (byBigram = new Map()));
        for (const bigram of bigrams) addTo(byBigram, bigram, group);
      }
      let lists = this.byFirstTokenBigrams.get(first);
      if (!lists) this.byFirstTokenBigrams.set(first, (lists = new PostingLists(2, diceHalfOverlap)));
      lists.add(bigrams, prefixLength(size, 1, 3, 2), group);
    }
    if (size === 1) addTo(this.byOnlyBigram, bigrams[0], group);
    if (size >= 2 && size <= 3) this.byCloseSmall.add(bigrams, prefixLength(size, 2, 3, 2), group);
    if (size >= 3) this.byCloseBigrams.add(bigrams, prefixLength(size, 2, 3, 3), group);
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
          const byBigram = this.byFirstTokenBigram.get(first);
          if (size <= 3 && byBigram) for (const bigram of bigrams) takeAll(byBigram.get(bigram));
          this.byFirstTokenBigrams.get(first)?.find(bigrams, prefixLength(size, 1, 3, 2), this.counter, take);
        }
        if (size === 1) takeAll(this.byOnlyBigram.get(bigrams[0]));
        if (size >= 2 && size <= 3) this.byCloseSmall.find(bigrams, prefixLength(size, 2, 3, 2), this.counter, take);
        if (size >= 3) this.byCloseBigrams.find(bigrams, prefixLength(size, 2, 3, 3), take);
        for (const token of runTokens(shape, ranked)) takeAll(this.byToken.get(token));
        for (const token of ranked.tokens) takeAll(this.byRunToken.get(token));
      }
    }
    return found.sort((a, b) => a - b);
  }
}

/** A run over 60 % of the shorter signature leaves at most 40 % of its positions outside. */
function runTokens(shape: SignatureShape, ranked: RankedShape): Int32Array {
  return ranked.tokens.subarray(0, prefixLength(shape.tokens.length, 3, 5));
}
