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

export interface SignatureShape {
  /** The signature's tokens (lower case). */
  tokens: string[];
  /** The tokens joined with single spaces. */
  joined: string;
  bigrams: Set<string>;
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

  /** The ranks of `elements`, rarest first. */
  ranks(elements: Iterable<string>, kind: 'tokens' | 'bigrams'): number[] {
    const table = kind === 'tokens' ? (this.tokenRanks ??= rank(this.tokenCounts)) : (this.bigramRanks ??= rank(this.bigramCounts));
    const ranks: number[] = [];
    for (const element of elements) ranks.push(table.get(element) ?? -1);
    return ranks.sort((a, b) => a - b);
  }
}

function rank(counts: Map<string, number>): Map<string, number> {
  const sorted = [...counts].sort((a, b) => a[1] - b[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return new Map(sorted.map(([element], at) => [element, at]));
}

/**
 * The rarest elements of a set of `size` that every set with at least share x `size` elements
 * in common with it shares `shared` of.
 */
function prefixLength(size: number, shareNumerator: number, shareDenominator: number, shared = 1): number {
  return Math.min(size, size - Math.ceil((shareNumerator * size) / shareDenominator) + shared);
}

// Signatures are ASCII letters, digits and spaces: fewer bigrams than this radix.
const RADIX = 2048;

/**
 * Keys under which a bigram set meets every set close to it (Dice >= 0.8, so sharing two thirds
 * of the larger set). Sets of four bigrams or more then share three, and are keyed by the
 * triples of their prefix; a set of three also meets sets of two or three through two shared
 * bigrams, a set of two only those, a set of one only its like.
 */
function closeKeys(ranks: number[]): number[] {
  const size = ranks.length;
  if (size === 1) return [ranks[0]];
  const keys: number[] = [];
  if (size <= 3) {
    const prefix = ranks.slice(0, prefixLength(size, 2, 3, 2));
    for (let i = 0; i < prefix.length; i++) for (let j = i + 1; j < prefix.length; j++) keys.push(-(1 + prefix[i] * RADIX + prefix[j]));
  }
  if (size >= 3) {
    const prefix = ranks.slice(0, prefixLength(size, 2, 3, 3));
    for (let i = 0; i < prefix.length; i++) {
      for (let j = i + 1; j < prefix.length; j++) {
        for (let k = j + 1; k < prefix.length; k++) keys.push((prefix[i] * RADIX + prefix[j]) * RADIX + prefix[k] + RADIX);
      }
    }
  }
  return keys;
}

/**
 * Keys under which a bigram set meets every set with the same first token and Dice >= 0.5
 * (sharing a third of either set: 2o >= (a + b) / 2 with b >= o). Sets of four bigrams or more
 * then share two and are keyed by the pairs of their prefix; sets of up to three also meet one
 * another through one shared bigram.
 */
function firstTokenKeys(first: number, ranks: number[]): number[] {
  const size = ranks.length;
  const keys: number[] = [];
  if (size <= 3) for (const bigram of ranks) keys.push(first * RADIX + bigram);
  const prefix = ranks.slice(0, prefixLength(size, 1, 3, 2));
  for (let i = 0; i < prefix.length; i++) {
    for (let j = i + 1; j < prefix.length; j++) keys.push(-(1 + (first * RADIX + prefix[i]) * RADIX + prefix[j]));
  }
  return keys;
}

interface ShapeKeys {
  tokens: number[];
  runTokens: number[];
  firstTokenBigrams: number[];
  closeBigrams: number[];
}

function push(index: Map<number, number[]>, key: number, group: number): void {
  const list = index.get(key);
  if (list) list.push(group);
  else index.set(key, [group]);
}

export class SeriesCandidateIndex {
  /** First group of each signature text. */
  private readonly byJoined = new Map<string, number>();
  /** First group whose signature is one one-letter token. */
  private firstLetterOnly: number | null = null;
  /** Groups by their first token with each of the rarer two thirds of their bigrams. */
  private readonly byFirstTokenBigram = new Map<number, number[]>();
  /** Groups by the combinations of rarer bigrams a close match shares. */
  private readonly byCloseBigrams = new Map<number, number[]>();
  /** Groups by every token they hold (for a new signature that is the shorter one). */
  private readonly byToken = new Map<number, number[]>();
  /** Groups by the rarer part of their tokens (for a group signature that is the shorter one). */
  private readonly byRunToken = new Map<number, number[]>();

  constructor(private readonly rarity: RarityTable) {}

  private keys(shape: SignatureShape): ShapeKeys {
    const tokens = this.rarity.ranks(new Set(shape.tokens), 'tokens');
    const bigrams = this.rarity.ranks(shape.bigrams, 'bigrams');
    const [first] = this.rarity.ranks([shape.tokens[0]], 'tokens');
    return {
      tokens,
      // A run over 60 % of the shorter signature leaves at most 40 % of its positions outside.
      runTokens: tokens.slice(0, prefixLength(shape.tokens.length, 3, 5)),
      firstTokenBigrams: firstTokenKeys(first, bigrams),
      closeBigrams: closeKeys(bigrams)
    };
  }

  add(group: number, shape: SignatureShape): void {
    if (!this.byJoined.has(shape.joined)) this.byJoined.set(shape.joined, group);
    if (shape.tokens.length === 0) return;
    if (shape.bigrams.size === 0) {
      this.firstLetterOnly ??= group;
      return;
    }
    const keys = this.keys(shape);
    for (const key of keys.firstTokenBigrams) push(this.byFirstTokenBigram, key, group);
    for (const key of keys.closeBigrams) push(this.byCloseBigrams, key, group);
    for (const token of keys.tokens) push(this.byToken, token, group);
    for (const token of keys.runTokens) push(this.byRunToken, token, group);
  }

  /** The groups `shape` may join, in creation order. */
  candidates(shape: SignatureShape): number[] {
    const found = new Set<number>();
    const exact = this.byJoined.get(shape.joined);
    if (exact !== undefined) found.add(exact);
    if (shape.tokens.length > 0) {
      if (shape.bigrams.size === 0) {
        if (this.firstLetterOnly !== null) found.add(this.firstLetterOnly);
      } else {
        const addAll = (list: number[] | undefined) => list?.forEach((group) => found.add(group));
        const keys = this.keys(shape);
        for (const key of keys.firstTokenBigrams) addAll(this.byFirstTokenBigram.get(key));
        for (const key of keys.closeBigrams) addAll(this.byCloseBigrams.get(key));
        for (const token of keys.runTokens) addAll(this.byToken.get(token));
        for (const token of keys.tokens) addAll(this.byRunToken.get(token));
      }
    }
    return [...found].sort((a, b) => a - b);
  }
}
