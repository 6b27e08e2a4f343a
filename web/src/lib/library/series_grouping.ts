// Recognising the episodes of one series from file names alone: names are cut into tokens,
// tokens into a series signature, and signatures compared with a few fixed similarity rules.
import type { MediaEntry, SortMode } from '$lib/store/types';
import { createLibraryCollator } from './library_order';
import { bigramCodes, RarityTable, SeriesCandidateIndex, type RankedShape, type SignatureShape } from './series_candidates';
import { sharedRanks } from './sorted_ranks';

/** Release-tag words that do not name a series (lower case). */
export const NOISE_TOKENS: ReadonlySet<string> = new Set([
  '720p', '1080p', '480p', '360p', '2160p', '4k', 'x264', 'h264', 'x265', 'h265', 'hevc', 'aac', 'flac', 'dts',
  'bluray', 'bdrip', 'web', 'webdl', 'webrip', 'dvdrip', 'hdrip', 'brrip', 'amzn', 'nf', 'hdtv', 'remux', '10bit',
  '8bit', 'hi10p', 'dual', 'audio', 'multi', 'sub', 'subs', 'batch', 'end', 'complete', 'final', 'ova', 'oad',
  'ncop', 'nced', 'episode', 'ep', 'season', 'mp4', 'mkv', 'avi', 'wmv', 'flv', 'webm'
]);

const SEASON_WORDS: ReadonlySet<string> = new Set(['season', 's', 'part', 'cour']);
const EPISODE_MARK = /^(?:s\d+e\d+|e\d+|ep\d+)$/i;
const NUMBER_MARK = /^\d+(?:v\d+)?$/i;
const DIGITS = /^\d+$/;

const isNoise = (token: string) => NOISE_TOKENS.has(token.toLowerCase());
const isSeasonWord = (token: string) => SEASON_WORDS.has(token.toLowerCase());

export function tokenizeTitle(name: string): string[] {
  if (typeof name !== 'string' || name === '') return [];
  const dot = name.lastIndexOf('.');
  let title = dot < 0 ? name : name.slice(0, dot);
  title = title.replace(/\[[A-Fa-f0-9]{8}\]/g, ' ');
  title = title.replace(/[[({][^[\](){}]*[\])}]/g, ' ');
  title = title.replace(/\.(?:com|net|org|link|co|info|me|tv|cc|biz)\b/gi, ' ');
  title = title.replace(/[_-]END/gi, ' ');
  return title.split(/[^A-Za-z0-9]+/).filter((token) => token !== '');
}

/** Where the episode marker stands, searching from the end past release tags; -1 for none. */
function episodeMarkerAt(tokens: string[]): number {
  for (let at = tokens.length - 1; at >= 0; at--) {
    const token = tokens[at];
    if (isNoise(token)) continue;
    if (EPISODE_MARK.test(token)) return at;
    if (NUMBER_MARK.test(token) && at > 0 && !isSeasonWord(tokens[at - 1])) return at;
  }
  return -1;
}

export function seriesSignature(tokens: string[]): string[] {
  const marker = episodeMarkerAt(tokens);
  const kept =
    marker >= 0 ? tokens.slice(0, marker) : tokens.filter((token) => !isNoise(token) && !DIGITS.test(token));
  while (kept.length > 0 && (isSeasonWord(kept[kept.length - 1]) || DIGITS.test(kept[kept.length - 1]))) kept.pop();
  return kept.map((token) => token.toLowerCase());
}

export function titleBigrams(signature: string[]): Set<string> {
  const text = signature.join(' ').toLowerCase();
  const bigrams = new Set<string>();
  for (let at = 0; at + 2 <= text.length; at++) bigrams.add(text.slice(at, at + 2));
  return bigrams;
}

/** The length of the longest run of consecutive tokens found in both lists (case ignored). */
export function longestCommonTokenRun(a: string[], b: string[]): number {
  const left = a.map((token) => token.toLowerCase());
  const right = b.map((token) => token.toLowerCase());
  let previous = new Array<number>(right.length + 1).fill(0);
  let longest = 0;
  for (let i = 1; i <= left.length; i++) {
    const current = new Array<number>(right.length + 1).fill(0);
    for (let j = 1; j <= right.length; j++) {
      if (left[i - 1] === right[j - 1]) {
        current[j] = previous[j - 1] + 1;
        if (current[j] > longest) longest = current[j];
      }
    }
    previous = current;
  }
  return longest;
}

export function signatureSimilarity(a: string[], b: string[]): number {
  return similarityOf(a, titleBigrams(a), b, titleBigrams(b));
}

/** `signatureSimilarity` with the bigram sets already made (grouping reuses them). */
function similarityOf(a: string[], aBigrams: Set<string>, b: string[], bBigrams: Set<string>): number {
  if (a.join(' ') === b.join(' ')) return 1;
  if (a.length === 0 || b.length === 0) return 0;
  const first = a[0] === b[0];
  const run = longestCommonTokenRun(a, b);
  const ratio = run / Math.min(a.length, b.length);
  if (aBigrams.size === 0 && bBigrams.size === 0) return 1;
  if (aBigrams.size === 0 || bBigrams.size === 0) return 0;
  let shared = 0;
  for (const bigram of aBigrams) if (bBigrams.has(bigram)) shared++;
  const dice = (2 * shared) / (aBigrams.size + bBigrams.size);
  if (run >= 2 && ratio >= 0.8) return 0.9;
  if (first && dice >= 0.5) return 0.8;
  if (!first && dice < 0.8 && ratio < 0.6) return 0;
  return dice;
}

/** A distinct signature with its ranks (see series_candidates.ts). */
type Shape = SignatureShape & { ranked: RankedShape };

/**
 * Whether a signature with these parts joins a group whose first member has those:
 * `similarityOf(...) >= 0.6`, worked out with the token run (the costly part) only when the
 * bigrams leave the answer open.
 */
function joinsGroup(group: Shape, shape: Shape): boolean {
  const a = group.tokens;
  const b = shape.tokens;
  if (group.joined === shape.joined) return true;
  if (a.length === 0 || b.length === 0) return false;
  const aBigrams = group.ranked.bigrams;
  const bBigrams = shape.ranked.bigrams;
  if (aBigrams.length === 0 || bBigrams.length === 0) return aBigrams.length === bBigrams.length;
  const dice = (2 * sharedRanks(aBigrams, bBigrams)) / (aBigrams.length + bBigrams.length);
  const first = a[0] === b[0];
  // 0.8 (or 0.9) for equal first tokens from 0.5 on; from 0.8 on every way ends at or above 0.6.
  if ((first && dice >= 0.5) || dice >= 0.8) return true;
  const run = longestCommonTokenRun(a, b);
  const ratio = run / Math.min(a.length, b.length);
  if (run >= 2 && ratio >= 0.8) return true;
  return !first && ratio >= 0.6 && dice >= 0.6;
}

export type FlatItem = MediaEntry & { isFlat: true; key: string };

export interface SeriesGroup {
  key: string;
  displayName: string;
  items: MediaEntry[];
  isFlat: false;
  collapsed: boolean;
}

export type GroupedItem = FlatItem | SeriesGroup;

const addedAtOf = (entry: Pick<MediaEntry, 'addedAt'>) => (typeof entry.addedAt === 'number' ? entry.addedAt : 0);

/** Sorts members (or any named, dated records) by a sort mode; unknown modes sort as "name-asc". */
function compareBy(mode: SortMode | string, collator: Intl.Collator) {
  return (a: { name: string; date: number }, b: { name: string; date: number }): number => {
    switch (mode) {
      case 'name-desc':
        return collator.compare(b.name, a.name);
      case 'date-desc':
        return b.date - a.date;
      case 'date-asc':
        return a.date - b.date;
      default:
        return collator.compare(a.name, b.name);
    }
  };
}

/** The longest common token prefix of the members, case ignored, in the first member's case. */
function commonPrefix(tokenLists: string[][]): string[] {
  const [first, ...rest] = tokenLists;
  let length = first.length;
  for (const tokens of rest) {
    let same = 0;
    while (same < length && same < tokens.length && tokens[same].toLowerCase() === first[same].toLowerCase()) same++;
    length = same;
  }
  return first.slice(0, length);
}

const titleCase = (token: string) => token.charAt(0).toUpperCase() + token.slice(1);

export function groupSeries(media: MediaEntry[], mode: SortMode | string = 'name-asc'): GroupedItem[] {
  const collator = createLibraryCollator();
  const order = compareBy(mode, collator);
  type Group = { shape: Shape; members: number[] };
  // Each medium's tokens and its signature's shape, one shape per distinct signature, and how
  // rare each token and bigram is among them.
  const tokensOf: string[][] = new Array(media.length);
  const shapeOf: SignatureShape[] = new Array(media.length);
  const counted = new Map<string, SignatureShape>();
  const rarity = new RarityTable();
  for (let at = 0; at < media.length; at++) {
    const tokens = tokenizeTitle(media[at].name);
    const signature = seriesSignature(tokens);
    const joined = signature.join(' ');
    let shape = counted.get(joined);
    if (!shape) {
      shape = { tokens: signature, joined, bigrams: bigramCodes(joined), id: counted.size };
      counted.set(joined, shape);
      rarity.count(shape);
    }
    tokensOf[at] = tokens;
    shapeOf[at] = shape;
  }
  const shapes = new Map<SignatureShape, Shape>();
  for (const shape of counted.values()) shapes.set(shape, { ...shape, ranked: rarity.rank(shape) });
  const groups: Group[] = [];
  const index = new SeriesCandidateIndex(shapes.size, rarity.bigramKinds);
  for (const shape of shapes.values()) index.reserve(shape, shape.ranked);
  index.seal();
  // The group a signature joins depends only on the signatures before it, and groups are only
  // ever appended, so media with a signature already placed join the same group.
  const placed = new Map<SignatureShape, Group>();
  for (let at = 0; at < media.length; at++) {
    let group = placed.get(shapeOf[at]);
    if (!group) {
      const shape = shapes.get(shapeOf[at])!;
      const joins = index.candidates(shape, shape.ranked).find((number) => joinsGroup(groups[number].shape, shape));
      group = joins === undefined ? undefined : groups[joins];
      if (!group) {
        group = { shape, members: [] };
        index.add(groups.length, shape, shape.ranked);
        groups.push(group);
      }
      placed.set(shapeOf[at], group);
    }
    group.members.push(at);
  }

  const ranked: Array<{ item: GroupedItem; name: string; date: number }> = groups.map(({ shape, members }) => {
    if (members.length === 1) {
      const entry = media[members[0]];
      const item = { ...entry, isFlat: true, key: `flat_${entry.path}` } as FlatItem;
      return { item, name: entry.name, date: addedAtOf(entry) };
    }
    const prefix = commonPrefix(members.map((member) => tokensOf[member]));
    const displayName = prefix.length > 0 ? prefix.join(' ') : shape.tokens.map(titleCase).join(' ');
    const items = members
      .map((member) => media[member])
      .sort((a, b) => order({ name: a.name, date: addedAtOf(a) }, { name: b.name, date: addedAtOf(b) }));
    const item: SeriesGroup = {
      // Paths are unique in the library, so the first member's path keeps keys unique however
      // the names read, and the same list grouped again gives the same keys.
      key: `group_${media[members[0]].path}`,
      displayName,
      items,
      isFlat: false,
      collapsed: true
    };
    return { item, name: displayName, date: items.reduce((newest, entry) => Math.max(newest, addedAtOf(entry)), 0) };
  });

  return ranked
    .sort((a, b) => Number(a.item.isFlat) - Number(b.item.isFlat) || order(a, b))
    .map((rank) => rank.item);
}
