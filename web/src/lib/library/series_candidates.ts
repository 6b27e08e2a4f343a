// Which existing groups a series signature can join, found through indexes instead of by
// comparing it with every group. A group is compared by its first member's signature, and the
// similarity reaches the joining threshold only in these ways:
//  - equal signatures (also two empty ones);
//  - two signatures of one one-letter token each (no bigrams on either side counts as alike);
//  - equal first tokens and a bigram similarity (Dice) of at least 0.5;
//  - a shared token run covering at least 60 % of the shorter signature (the 0.9 rule needs 80 %,
//    the bigram rule for different first tokens 60 % unless Dice reaches 0.8);
//  - a Dice similarity of at least 0.8.
// Each way has its own index on the rarest tokens and bigrams first (prefix filtering: two sets
// that must share a fraction of their elements share one among the rarer ones), so a signature
// is compared only with the few groups that can take it. The caller still computes the
// similarity of every candidate: the answer is a superset of the groups that can join.

export interface SignatureShape {
  /** The signature's tokens (lower case). */
  tokens: string[];
  /** The tokens joined with single spaces. */
  joined: string;
  bigrams: Set<string>;
}

/** Counts how many signatures hold each token and each bigram, for the rarest-first order. */
export class RarityTable {
  private readonly tokenCounts = new Map<string, number>();
  private readonly bigramCounts = new Map<string, number>();

  count(shape: SignatureShape): void {
    for (const token of new Set(shape.tokens)) this.tokenCounts.set(token, (this.tokenCounts.get(token) ?? 0) + 1);
    for (const bigram of shape.bigrams) this.bigramCounts.set(bigram, (this.bigramCounts.get(bigram) ?? 0) + 1);
  }

  /** The first `length` elements in rarest-first order (ties by text, so every caller agrees). */
  rarest(elements: Iterable<string>, length: number, counts: 'tokens' | 'bigrams'): string[] {
    const table = counts === 'tokens' ? this.tokenCounts : this.bigramCounts;
    const sorted = [...elements].sort((a, b) => (table.get(a) ?? 0) - (table.get(b) ?? 0) || (a < b ? -1 : a > b ? 1 : 0));
    return sorted.slice(0, Math.max(0, length));
  }
}

/**
 * The rarest elements of a set of `size` that every set with at least `share` x `size` elements
 * in common with it shares one of (all but share x size - 1 of the commonest).
 */
function prefixLength(size: number, shareNumerator: number, shareDenominator: number): number {
  return size - Math.ceil((shareNumerator * size) / shareDenominator) + 1;
}

// Dice >= 0.5 means sharing at least a third of either set's bigrams (2o >= (a + b) / 2 with
// b >= o gives o >= a / 3); Dice >= 0.8 at least two thirds (o >= 0.8 a / 1.2).
const firstTokenBigrams = (size: number) => prefixLength(size, 1, 3);
const closeBigrams = (size: number) => prefixLength(size, 2, 3);
// A run over 60 % of the shorter signature leaves at most 40 % of its positions outside.
const runTokens = (tokenCount: number) => prefixLength(tokenCount, 3, 5);

function push(index: Map<string, number[]>, key: string, group: number): void {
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
  private readonly byFirstTokenBigram = new Map<string, number[]>();
  /** Groups by the rarest third of their bigrams. */
  private readonly byCloseBigram = new Map<string, number[]>();
  /** Groups by every token they hold (for a new signature that is the shorter one). */
  private readonly byToken = new Map<string, number[]>();
  /** Groups by the rarer part of their tokens (for a group signature that is the shorter one). */
  private readonly byRunToken = new Map<string, number[]>();

  constructor(private readonly rarity: RarityTable) {}

  private keys(shape: SignatureShape) {
    const distinct = new Set(shape.tokens);
    const first = shape.tokens[0];
    return {
      distinct,
      firstTokenBigrams: this.rarity.rarest(shape.bigrams, firstTokenBigrams(shape.bigrams.size), 'bigrams').map((bigram) => `${first}\u0000${bigram}`),
      closeBigrams: this.rarity.rarest(shape.bigrams, closeBigrams(shape.bigrams.size), 'bigrams'),
      runTokens: this.rarity.rarest(distinct, runTokens(shape.tokens.length), 'tokens')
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
    for (const bigram of keys.closeBigrams) push(this.byCloseBigram, bigram, group);
    for (const token of keys.distinct) push(this.byToken, token, group);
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
        for (const bigram of keys.closeBigrams) addAll(this.byCloseBigram.get(bigram));
        for (const token of keys.runTokens) addAll(this.byToken.get(token));
        for (const token of keys.distinct) addAll(this.byRunToken.get(token));
      }
    }
    return [...found].sort((a, b) => a - b);
  }
}
