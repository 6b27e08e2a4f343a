// Which existing groups a series signature can join, found through indexes instead of by
// comparing it with every group. A group is compared by its first member's signature, and the
// similarity reaches the joining threshold only in these ways:
//  - equal signatures (also two empty ones);
//  - two signatures of one one-letter token each (no bigrams on either side counts as alike);
//  - equal first tokens and a bigram similarity (Dice) of at least 0.5;
//  - a shared token run covering at least 60 % of the shorter signature (the 0.9 rule needs 80 %,
//    the bigram rule for different first tokens 60 % unless Dice reaches 0.8);
//  - a Dice similarity of at least 0.8.
// Each way has its own index. The token-run way keys groups by pairs of adjacent tokens (a run of
// two or more holds one). The first-token Dice way indexes the rarest bigrams first (prefix
// filtering: the k-th element two sets share stands within the first size - overlap + k elements
// of either, rarest first); the groups found share enough prefix bigrams and are then bounded by
// what the rest could add, and the Dice itself is counted here, so only groups that reach it are
// answered. The close way (Dice 0.8) takes the groups started by the signatures `ClosePairs`
// found close, among all of them, at `seal`. The caller still decides on every candidate: the
// answer is a superset of the groups that can join.
//
// Every list lives in a KeyedLists: all signatures' keys are counted before the walk, so each
// list is one contiguous run of group numbers and building the index makes no object per key or
// group. Tokens and bigrams are ranks (small integers); the rank arrays also serve the caller's
// Dice count.

import { ClosePairs } from './close_pairs';
import { KeyedLists } from './keyed_lists';
import { sharedRanks } from './sorted_ranks';

export interface SignatureShape {
  /** The signature's tokens (lower case). */
  tokens: string[];
  /** The tokens joined with single spaces. */
  joined: string;
  /** The bigrams of `joined` as `bigramCodes` gives them. */
  bigrams: Int32Array;
  /** The signature's number among the distinct signatures grouped together, from 0. */
  id: number;
}

/** Codes of two ASCII characters: the first's code x 128 + the second's. */
const BIGRAM_CODES = 128 * 128;

/**
 * The bigrams (two-character substrings) of a joined signature as sorted codes without repeats.
 * Signatures hold only ASCII letters, digits and spaces (the tokens of `tokenizeTitle`), so every
 * character code is below 128.
 */
export function bigramCodes(joined: string): Int32Array {
  const codes = new Int32Array(Math.max(0, joined.length - 1));
  for (let at = 0; at < codes.length; at++) codes[at] = joined.charCodeAt(at) * 128 + joined.charCodeAt(at + 1);
  codes.sort();
  let kept = 0;
  for (let at = 0; at < codes.length; at++) if (at === 0 || codes[at] !== codes[at - 1]) codes[kept++] = codes[at];
  return codes.slice(0, kept);
}

/** A signature's tokens and bigrams as ranks, rarest first (both sorted ascending, no repeats). */
export interface RankedShape {
  tokens: Int32Array;
  bigrams: Int32Array;
  /** Every pair of adjacent tokens once, each as first rank x token kinds + second rank. */
  tokenPairs: Float64Array;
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
  private readonly bigramCounts = new Int32Array(BIGRAM_CODES);
  private bigramsSeen = 0;
  private tokenRanks: Map<string, number> | null = null;
  private bigramRanks: Int32Array | null = null;

  count(shape: SignatureShape): void {
    for (const token of new Set(shape.tokens)) this.tokenCounts.set(token, (this.tokenCounts.get(token) ?? 0) + 1);
    for (const code of shape.bigrams) if (this.bigramCounts[code]++ === 0) this.bigramsSeen++;
  }

  /** How many different tokens the counted signatures hold (every token rank is below it). */
  get tokenKinds(): number {
    return this.tokenCounts.size;
  }

  /** How many different bigrams the counted signatures hold (every bigram rank is below it). */
  get bigramKinds(): number {
    return this.bigramsSeen;
  }

  /** The shape in ranks; call once every signature has been counted. */
  rank(shape: SignatureShape): RankedShape {
    const tokens = (this.tokenRanks ??= rankByCount(this.tokenCounts));
    const bigrams = (this.bigramRanks ??= rankCodesByCount(this.bigramCounts));
    const sequence = shape.tokens.map((token) => tokens.get(token) ?? -1);
    const pairs = new Set<number>();
    for (let at = 1; at < sequence.length; at++) pairs.add(sequence[at - 1] * tokens.size + sequence[at]);
    return {
      tokens: sortedRanks(new Set(shape.tokens), tokens),
      bigrams: shape.bigrams.map((code) => bigrams[code]).sort(),
      tokenPairs: Float64Array.from(pairs),
      first: shape.tokens.length > 0 ? (tokens.get(shape.tokens[0]) ?? -1) : -1,
      firstShared: shape.tokens.length > 0 ? (this.tokenCounts.get(shape.tokens[0]) ?? 0) : 0
    };
  }
}

function rankByCount(counts: Map<string, number>): Map<string, number> {
  const sorted = [...counts].sort((a, b) => a[1] - b[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return new Map(sorted.map(([element], at) => [element, at]));
}

/** Each counted code's rank (rarest first, ties by code, which orders as the text does). */
function rankCodesByCount(counts: Int32Array): Int32Array {
  const codes: number[] = [];
  for (let code = 0; code < counts.length; code++) if (counts[code] > 0) codes.push(code);
  codes.sort((a, b) => counts[a] - counts[b] || a - b);
  const ranks = new Int32Array(counts.length).fill(-1);
  codes.forEach((code, rank) => (ranks[code] = rank));
  return ranks;
}

function sortedRanks(elements: Iterable<string>, table: Map<string, number>): Int32Array {
  const ranks: number[] = [];
  for (const element of elements) ranks.push(table.get(element) ?? -1);
  return Int32Array.from(ranks).sort();
}

/**
 * The rarest bigrams of a set of `size` of which every set with the same first token and a Dice
 * of 0.5 with it shares two (they share at least a third of it).
 */
function halfPrefix(size: number): number {
  return Math.min(size, size - Math.ceil(size / 3) + 2);
}

/**
 * Groups whose first token this few signatures hold are all compared for the first-token rule:
 * cheaper than counting shared bigrams among them.
 */
const SMALL_FIRST_TOKEN = 32;

/** Calls `take` with every group listed under `key`, in creation order. */
function takeListed(lists: KeyedLists, key: number, take: (group: number) => void): void {
  const found = lists.find(key);
  if (found < 0) return;
  for (let place = lists.start(found), end = lists.end(found); place < end; place++) take(lists.value(place));
}

/** Answers a group found with a count of shared prefix elements (or of pairs of them). */
type CountedTake = (group: number, count: number) => void;

/** Groups' shared-element counts for one query at a time; stamps mark the query a count is for. */
class SharedCounter {
  private readonly stampOf: Int32Array;
  private readonly countOf: Int32Array;
  private readonly met: Int32Array;
  private metCount = 0;
  private query = 0;

  constructor(groups: number) {
    this.stampOf = new Int32Array(groups);
    this.countOf = new Int32Array(groups);
    this.met = new Int32Array(groups);
  }

  begin(): void {
    this.query++;
    this.metCount = 0;
  }

  /** The count of `group` in this query; a group met for the first time starts at 0. */
  count(group: number): number {
    if (this.stampOf[group] === this.query) return this.countOf[group];
    this.stampOf[group] = this.query;
    this.countOf[group] = 0;
    this.met[this.metCount++] = group;
    return 0;
  }

  set(group: number, count: number): void {
    this.countOf[group] = count;
  }

  /** Calls `take` with every group of this query whose count reached `needed`, and the count. */
  takeReaching(needed: number, take: CountedTake): void {
    for (let at = 0; at < this.metCount; at++) {
      const group = this.met[at];
      if (this.countOf[group] >= needed) take(group, this.countOf[group]);
    }
  }
}

/**
 * Groups by the elements of their prefix, each entry with the element's position in the group's
 * ranks. A group is a candidate when it holds `needed` of a query's prefix elements and the
 * overlap still possible at every shared element (those before it plus the rest of the shorter
 * remainder) reaches `overlapNeeded(query size, group size)`. Elements are keyed by
 * `scope` x `span` + element, so one instance serves many scopes (such as first tokens).
 */
class PostingLists {
  readonly lists = new KeyedLists();

  /** `sizeOf` holds each group's element count. */
  constructor(
    private readonly sizeOf: Int32Array,
    private readonly span: number,
    private readonly needed: number,
    private readonly overlapNeeded: (a: number, b: number) => number
  ) {}

  add(scope: number, elements: Int32Array, length: number, group: number): void {
    for (let at = 0; at < length; at++) this.lists.add(scope * this.span + elements[at], group, at);
  }

  find(scope: number, elements: Int32Array, length: number, counter: SharedCounter, take: CountedTake): void {
    counter.begin();
    const size = elements.length;
    const lists = this.lists;
    for (let at = 0; at < length; at++) {
      const found = lists.find(scope * this.span + elements[at]);
      if (found < 0) continue;
      for (let place = lists.start(found), end = lists.end(found); place < end; place++) {
        const group = lists.value(place);
        const count = counter.count(group);
        if (count < 0) continue;
        const groupSize = this.sizeOf[group];
        const possible = count + 1 + Math.min(size - at - 1, groupSize - lists.extra(place) - 1);
        counter.set(group, possible < this.overlapNeeded(size, groupSize) ? -1 : count + 1);
      }
    }
    counter.takeReaching(this.needed, take);
  }
}

/** The overlap a Dice similarity of 0.5 needs between sets of sizes a and b. */
const diceHalfOverlap = (a: number, b: number) => Math.ceil((a + b) / 4);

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
  private readonly byFirstTokenBigrams: PostingLists;
  /** Groups by a first token few signatures hold (see SMALL_FIRST_TOKEN). */
  private readonly byFirstToken = new KeyedLists();
  private readonly byFirstTokenBigram = new KeyedLists();
  /**
   * Signatures whose bigrams reach a Dice of 0.8, found among all of them at `seal`, and the
   * group each signature started (-1 for none yet).
   */
  private readonly closeSets: Int32Array[] = [];
  private closePairs: ClosePairs | null = null;
  private readonly groupStartedBy: Int32Array;
  /**
   * A token run over 60 % of the shorter signature is two tokens long or more, so the two share a
   * pair of adjacent tokens, unless the shorter one is a single token the other holds.
   */
  private readonly byTokenPair = new KeyedLists();
  private readonly byOnlyToken = new KeyedLists();
  /** Groups by every token they hold, asked by signatures of one token. */
  private readonly byToken = new KeyedLists();
  private readonly counter: SharedCounter;
  /** Query stamps per group, so a candidate found through several keys is listed once. */
  private readonly seenAt: Int32Array;
  private query = 0;
  private found: number[] = [];
  private readonly take = (group: number) => {
    if (this.seenAt[group] === this.query) return;
    this.seenAt[group] = this.query;
    this.found.push(group);
  };
  /**
   * The groups' bigram ranks one after another, so the Dice rules are decided here on a few
   * flat arrays: only groups that reach their Dice are answered.
   */
  private bigramPool: Int32Array = new Int32Array(1024);
  private bigramsUsed = 0;
  private readonly bigramsFrom: Int32Array;
  private readonly bigramsOf: Int32Array;
  private queryBigrams: Int32Array = new Int32Array(0);
  private readonly takeHalfDice = (group: number) => {
    if (this.diceReaches(group, 1, 2)) this.take(group);
  };
  private readonly takeStarted = (signature: number) => {
    const group = this.groupStartedBy[signature];
    if (group >= 0) this.take(group);
  };
  /** For the first-token posting lists, with the count of prefix bigrams shared. */
  private readonly takeHalfShared = (group: number, shared: number) => {
    const overlap = Math.ceil((this.queryBigrams.length + this.bigramsOf[group]) / 4);
    if (this.prefixAllows(group, shared, overlap)) this.takeHalfDice(group);
  };

  /**
   * An index for `signatures` distinct signatures (numbered by their `id`), and so for at most
   * as many groups (numbered from 0 in creation order), whose bigram ranks are below `bigramKinds`.
   */
  constructor(
    signatures: number,
    private readonly bigramKinds: number
  ) {
    this.counter = new SharedCounter(signatures);
    this.seenAt = new Int32Array(signatures);
    this.bigramsFrom = new Int32Array(signatures);
    this.bigramsOf = new Int32Array(signatures);
    this.groupStartedBy = new Int32Array(signatures).fill(-1);
    this.byFirstTokenBigrams = new PostingLists(this.bigramsOf, bigramKinds, 2, diceHalfOverlap);
  }

  /**
   * Counts the keys of a signature that may start a group; every signature is reserved this
   * way, then `seal`ed, before the first `add`.
   */
  reserve(shape: SignatureShape, ranked: RankedShape): void {
    this.closeSets[shape.id] = ranked.bigrams;
    this.addKeys(0, shape, ranked);
  }

  seal(): void {
    for (const lists of [this.byFirstToken, this.byFirstTokenBigram, this.byFirstTokenBigrams.lists, this.byTokenPair,
      this.byOnlyToken, this.byToken]) lists.seal();
    this.closePairs = new ClosePairs(this.closeSets, this.bigramKinds);
  }

  /** Adds the group numbered `group` (the next in creation order), started by this signature. */
  add(group: number, shape: SignatureShape, ranked: RankedShape): void {
    if (!this.byJoined.has(shape.joined)) this.byJoined.set(shape.joined, group);
    if (shape.tokens.length === 0) return;
    if (shape.bigrams.length === 0) {
      this.firstLetterOnly ??= group;
      return;
    }
    this.groupStartedBy[shape.id] = group;
    this.keepBigrams(group, ranked.bigrams);
    this.addKeys(group, shape, ranked);
  }

  /** Lists `group` under every key of the signature (only counts it before `seal`). */
  private addKeys(group: number, shape: SignatureShape, ranked: RankedShape): void {
    if (shape.bigrams.length === 0) return;
    const { bigrams, first } = ranked;
    const size = bigrams.length;
    if (ranked.firstShared <= SMALL_FIRST_TOKEN) {
      this.byFirstToken.add(first, group);
    } else {
      if (size <= 3) for (const bigram of bigrams) this.byFirstTokenBigram.add(first * this.bigramKinds + bigram, group);
      this.byFirstTokenBigrams.add(first, bigrams, halfPrefix(size), group);
    }
    for (const pair of ranked.tokenPairs) this.byTokenPair.add(pair, group);
    if (shape.tokens.length === 1) this.byOnlyToken.add(first, group);
    for (const token of ranked.tokens) this.byToken.add(token, group);
  }

  /** The groups `shape` may join, in creation order. */
  candidates(shape: SignatureShape, ranked: RankedShape): number[] {
    this.query++;
    this.found = [];
    const take = this.take;
    const sameText = this.byJoined.get(shape.joined);
    if (sameText !== undefined) take(sameText);
    if (shape.tokens.length > 0) {
      if (shape.bigrams.length === 0) {
        if (this.firstLetterOnly !== null) take(this.firstLetterOnly);
      } else {
        const { bigrams, first } = ranked;
        const size = bigrams.length;
        this.queryBigrams = bigrams;
        const half = this.takeHalfDice;
        if (ranked.firstShared <= SMALL_FIRST_TOKEN) {
          takeListed(this.byFirstToken, first, half);
        } else {
          if (size <= 3) for (const bigram of bigrams) takeListed(this.byFirstTokenBigram, first * this.bigramKinds + bigram, half);
          this.byFirstTokenBigrams.find(first, bigrams, halfPrefix(size), this.counter, this.takeHalfShared);
        }
        this.closePairs!.forEachPartner(shape.id, this.takeStarted);
        for (const pair of ranked.tokenPairs) takeListed(this.byTokenPair, pair, take);
        for (const token of ranked.tokens) takeListed(this.byOnlyToken, token, take);
        if (shape.tokens.length === 1) takeListed(this.byToken, first, take);
      }
    }
    return this.found.sort((a, b) => a - b);
  }

  private keepBigrams(group: number, bigrams: Int32Array): void {
    if (this.bigramsUsed + bigrams.length > this.bigramPool.length) {
      const larger = new Int32Array(2 * (this.bigramsUsed + bigrams.length));
      larger.set(this.bigramPool.subarray(0, this.bigramsUsed));
      this.bigramPool = larger;
    }
    this.bigramPool.set(bigrams, this.bigramsUsed);
    this.bigramsFrom[group] = this.bigramsUsed;
    this.bigramsOf[group] = bigrams.length;
    this.bigramsUsed += bigrams.length;
  }

  /**
   * Whether `shared` bigrams common to the first-token prefixes of the query and the group (the
   * first `halfPrefix(size)` ranks of each) still allow `overlap` in all: the other common
   * bigrams rank past the prefix that ends at the lower rank, so there are at most as many as
   * that set holds past its prefix.
   */
  private prefixAllows(group: number, shared: number, overlap: number): boolean {
    const query = this.queryBigrams;
    const size = this.bigramsOf[group];
    const queryPrefix = halfPrefix(query.length);
    const groupPrefix = halfPrefix(size);
    const groupLast = this.bigramPool[this.bigramsFrom[group] + groupPrefix - 1];
    const outside = query[queryPrefix - 1] <= groupLast ? query.length - queryPrefix : size - groupPrefix;
    return shared + outside >= overlap;
  }

  /** Whether the Dice similarity of the query's and the group's bigrams is at least numerator / denominator. */
  private diceReaches(group: number, numerator: number, denominator: number): boolean {
    const from = this.bigramsFrom[group];
    const size = this.bigramsOf[group];
    const shared = sharedRanks(this.queryBigrams, this.bigramPool, from, from + size);
    return 2 * shared * denominator >= numerator * (this.queryBigrams.length + size);
  }
}
