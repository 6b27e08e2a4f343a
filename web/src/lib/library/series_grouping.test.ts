import { describe, expect, it } from 'vitest';
import type { MediaEntry } from '$lib/store/types';
import { groupSeries, seriesSignature, signatureSimilarity, tokenizeTitle, type SeriesGroup } from './series_grouping';

function medium(name: string, addedAt = 0): MediaEntry {
  return {
    fileHndl: null, file: null, path: `Lib/${name}`, name, requiresRelink: false, isAudio: false,
    addedAt, fileKey: `Lib/${name}`, isNativePath: false
  };
}

// Groups by their display name and count, as the grouping's examples name them.
const shape = (items: ReturnType<typeof groupSeries>) =>
  items.map((item) => {
    if (item.isFlat) return item.name;
    const group = item as SeriesGroup;
    return { [`group_${group.displayName.replace(/\s+/g, '_')}_${group.items.length}`]: group.items.map((entry) => entry.name) };
  });

describe('titles and signatures', () => {
  it.each([
    ['[Grp] Show Name - 01 (1080p) [ABCD1234].mkv', ['Show', 'Name', '01'], ['show', 'name']],
    ['Show.Name.S01E02.1080p.WEB-DL.x264.mkv', ['Show', 'Name', 'S01E02', '1080p', 'WEB', 'DL', 'x264'], ['show', 'name']],
    ['Show Name S2 - 03.mkv', ['Show', 'Name', 'S2', '03'], ['show', 'name', 's2']],
    ['Another Show 12v2.mkv', ['Another', 'Show', '12v2'], ['another', 'show']],
    ['Film.Title.2019.1080p.BluRay.x264.mkv', ['Film', 'Title', '2019', '1080p', 'BluRay', 'x264'], ['film', 'title']],
    ['Part 3.mp4', ['Part', '3'], []],
    ['01.mp4', ['01'], []],
    ['Show [a(b)c] Name_END.mkv', ['Show', 'a', 'c', 'Name'], ['show', 'a', 'c', 'name']],
    ['Show.Name.tv - 05.mp4', ['Show', 'Name', '05'], ['show', 'name']],
    ['Аниме 01.mkv', ['01'], []],
    ['', [], []]
  ])('%j: tokens %j, signature %j', (name, tokens, signature) => {
    expect(tokenizeTitle(name)).toEqual(tokens);
    expect(seriesSignature(tokenizeTitle(name))).toEqual(signature);
  });

  it.each([
    [['show', 'name'], ['show', 'name'], 1],
    [[], [], 1],
    [['show'], [], 0],
    [['show', 'name', 's1'], ['show', 'name', 's2'], 0.8],
    [['show', 'name'], ['the', 'show', 'name'], 0.9],
    [['alpha', 'beta', 'one'], ['alpha', 'betas'], 0.8],
    [['sunny', 'days'], ['moon', 'nights'], 0]
  ])('similarity of %j and %j is %s', (a, b, similarity) => {
    expect(signatureSimilarity(a, b)).toBe(similarity);
  });
});

/** The groups of the plain definition: each medium compared with the first member of every group in turn. */
function plainGroups(media: MediaEntry[]): string[] {
  const plain: Array<{ first: string[]; paths: string[] }> = [];
  for (const entry of media) {
    const signature = seriesSignature(tokenizeTitle(entry.name));
    const joined = signature.join(' ');
    const group = plain.find(
      (candidate) => (joined !== '' && candidate.first.join(' ') === joined) || signatureSimilarity(candidate.first, signature) >= 0.6
    );
    if (group) group.paths.push(entry.path);
    else plain.push({ first: signature, paths: [entry.path] });
  }
  return plain.map((group) => [...group.paths].sort().join('|')).sort();
}

/** mulberry32: a small seeded generator of whole numbers below a bound, so a failure can be replayed. */
function seededRandom(start: number): (below: number) => number {
  let seed = start;
  return (below) => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return (((t ^ (t >>> 14)) >>> 0) / 4294967296 * below) | 0;
  };
}

const formedGroups = (items: ReturnType<typeof groupSeries>) =>
  items.map((item) => (item.isFlat ? [item.path] : (item as SeriesGroup).items.map((entry) => entry.path)).sort().join('|')).sort();

describe('groupSeries', () => {
  it('groups episodes under their common title, keyed by title and count', () => {
    const items = groupSeries([medium('Show Name - 02.mkv'), medium('Show Name - 01.mkv'), medium('Lone Film.mkv')]);
    expect(shape(items)).toEqual([{ group_Show_Name_2: ['Show Name - 01.mkv', 'Show Name - 02.mkv'] }, 'Lone Film.mkv']);
    expect((items[0] as SeriesGroup).displayName).toBe('Show Name');
    expect(items[0].key).toBe('group_Lib/Show Name - 02.mkv');
    expect(items[1]).toMatchObject({ isFlat: true, key: 'flat_Lib/Lone Film.mkv', path: 'Lib/Lone Film.mkv' });
  });

  it('joins seasons by first token and bigrams, and numbered files by their empty signatures', () => {
    expect(shape(groupSeries([medium('Show Name S1 - 01.mkv'), medium('Show Name S2 - 01.mkv')]))).toEqual([
      { group_Show_Name_2: ['Show Name S1 - 01.mkv', 'Show Name S2 - 01.mkv'] }
    ]);
    const numbered = groupSeries([medium('02.mp4'), medium('01.mp4')]);
    expect(shape(numbered)).toEqual([{ group__2: ['01.mp4', '02.mp4'] }]);
    expect((numbered[0] as SeriesGroup).displayName).toBe('');
  });

  it('compares only with the first member of each group, and prefers the older group', () => {
    // "alpha beta x" joins the group of "alpha beta" (run 2 of 2); "beta x gamma" resembles only
    // that later member, not the group's first, so it stays alone.
    const items = groupSeries([medium('Alpha Beta 01.mkv'), medium('Alpha Beta X 01.mkv'), medium('Beta X Gamma 01.mkv')]);
    expect(shape(items)).toEqual([{ group_Alpha_Beta_2: ['Alpha Beta 01.mkv', 'Alpha Beta X 01.mkv'] }, 'Beta X Gamma 01.mkv']);
    const twoGroups = groupSeries([medium('Red Fox 01.mkv'), medium('Red Fox Tales 01.mkv'), medium('Red Fox 02.mkv')]);
    expect(shape(twoGroups)).toEqual([{ group_Red_Fox_3: ['Red Fox 01.mkv', 'Red Fox 02.mkv', 'Red Fox Tales 01.mkv'] }]);
  });

  it('lists groups before single media, in date modes by the newest member', () => {
    const media = [medium('Old Show - 01.mkv', 10), medium('Old Show - 02.mkv', 50), medium('New Show - 01.mkv', 40),
      medium('New Show - 02.mkv', 30), medium('Single.mkv', 99)];
    expect(shape(groupSeries(media, 'date-desc'))).toEqual([
      { 'group_Old_Show_2': ['Old Show - 02.mkv', 'Old Show - 01.mkv'] },
      { 'group_New_Show_2': ['New Show - 01.mkv', 'New Show - 02.mkv'] },
      'Single.mkv'
    ]);
    expect(shape(groupSeries(media, 'date-asc')).slice(0, 2)).toEqual([
      { 'group_New_Show_2': ['New Show - 02.mkv', 'New Show - 01.mkv'] },
      { 'group_Old_Show_2': ['Old Show - 01.mkv', 'Old Show - 02.mkv'] }
    ]);
    expect(shape(groupSeries(media, 'name-desc'))[0]).toEqual({ group_Old_Show_2: ['Old Show - 02.mkv', 'Old Show - 01.mkv'] });
  });

  it('joins the same groups as comparing every medium with every group in turn', () => {
    const words = ['Red Fox', 'Red Foxes', 'Blue Sky', 'Blue Skies', 'Night', 'Knight', 'Show Name S1', 'Show Name S2', ''];
    const media = Array.from({ length: 120 }, (_, i) => medium(`${words[(i * 7) % words.length]} ${(i % 13) + 1}.mkv`));
    const naive: string[][][] = [];
    for (const entry of media) {
      const signature = seriesSignature(tokenizeTitle(entry.name));
      const group = naive.find((candidate) => signatureSimilarity(candidate[0], signature) >= 0.6);
      if (group) group.push(signature);
      else naive.push([signature]);
    }
    const sizes = groupSeries(media).map((item) => (item.isFlat ? 1 : (item as SeriesGroup).items.length));
    expect(sizes.sort((a, b) => a - b)).toEqual(naive.map((group) => group.length).sort((a, b) => a - b));
  });

  it('keys two groups of one name and count apart, and keeps keys across regroupings', () => {
    const media = [
      medium('Star Quest The Beginning 01.mkv'), medium('Star Quest The Beginnings 02.mkv'),
      medium('Star Quest The Crimson Horizon Of The Lost Eternal Kingdom 01.mkv'),
      medium('Star Quest The Krimson Horizon Of The Lost Eternal Kingdom 02.mkv'),
      // Two single rows whose paths differ only in a separator.
      { ...medium('B c.mkv'), path: 'A/B c.mkv' }, { ...medium('c.mkv'), path: 'A B/c.mkv' }
    ];
    const items = groupSeries(media);
    const groups = items.filter((item): item is SeriesGroup => !item.isFlat);
    expect(groups.map((group) => [group.displayName, group.items.length])).toEqual([['Star Quest The', 2], ['Star Quest The', 2]]);
    const keys = items.map((item) => item.key);
    expect(new Set(keys).size).toBe(keys.length);
    expect(groupSeries(media).map((item) => item.key)).toEqual(keys);
  });

  it('forms the groups of the plain definition on random title sets, with unique keys', () => {
    // Words chosen to reach every rule: equal and empty signatures, one-letter tokens, long
    // shared runs, shared first tokens and near-identical spellings without a shared token.
    const words = ['red', 'fox', 'foxes', 'blue', 'sky', 'skies', 'the', 'a', 'b', 'night', 'knight', 'nightfall',
      'star', 'quest', 'saga', 'show', 'name', 's1', 's2', 'abcdefgh', 'abcdefghi', 'x', 'of', 'tales'];
    const random = seededRandom(20261216);
    for (let round = 0; round < 60; round++) {
      const media = Array.from({ length: 60 }, (_, i) => {
        const title = Array.from({ length: random(3) === 0 ? random(3) : random(9) }, () => words[random(words.length)]).join(' ');
        return medium(`${title} ${String(random(30)).padStart(2, '0')}.mkv`.trim().replace(/^ /, '') + `#${i}`);
      }).map((entry) => ({ ...entry, name: entry.name.replace(/#\d+$/, '') }));
      const items = groupSeries(media);
      expect(formedGroups(items)).toEqual(plainGroups(media));
      const keys = items.map((item) => item.key);
      expect(new Set(keys).size).toBe(keys.length);
    }
  });

  it('forms the groups of the plain definition when many titles share their first token', () => {
    // Beyond a few dozen signatures with one first token, groups are found through counted
    // bigram lists and bounds instead of being compared whole; these words reach both Dice rules.
    const words = ['red', 'fox', 'foxes', 'night', 'knight', 'nightfall', 'star', 'quest', 'saga', 'abcdefgh', 'abcdefghi',
      'tales', 'of', 'x'];
    const random = seededRandom(20261217);
    for (let round = 0; round < 20; round++) {
      const media = Array.from({ length: 150 }, (_, i) => {
        const title = Array.from({ length: 1 + random(5) }, () => words[random(words.length)]).join(' ');
        return { ...medium(`The ${title} ${String(random(30)).padStart(2, '0')}.mkv`), path: `Lib/${i}` };
      });
      expect(formedGroups(groupSeries(media))).toEqual(plainGroups(media));
    }
  });

  it('finds a short title inside a long one whose shared bigrams are the commonest', () => {
    // The long title's rare bigrams are its own words; "red fox" is everywhere, so only the
    // token run (2 of 2 tokens) joins the two.
    const fillers = Array.from({ length: 30 }, (_, i) => medium(`Red Fox ${'q'.repeat(i + 2)}ed ${i + 1}.mkv`));
    const media = [medium('Zq Red Fox Wv Xj Yk Pm Gh 01.mkv'), medium('Red Fox 02.mkv'), ...fillers];
    expect(formedGroups(groupSeries(media))).toEqual(plainGroups(media));
    const reversed = [medium('Red Fox 02.mkv'), medium('Zq Red Fox Wv Xj Yk Pm Gh 01.mkv'), ...fillers];
    expect(formedGroups(groupSeries(reversed))).toEqual(plainGroups(reversed));
  });

  it('answers an empty list for no media', () => {
    expect(groupSeries([])).toEqual([]);
  });
});
