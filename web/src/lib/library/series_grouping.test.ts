import { describe, expect, it } from 'vitest';
import type { MediaEntry } from '$lib/store/types';
import { groupSeries, seriesSignature, signatureSimilarity, tokenizeTitle, type SeriesGroup } from './series_grouping';

function medium(name: string, addedAt = 0): MediaEntry {
  return {
    fileHndl: null, file: null, path: `Lib/${name}`, name, requiresRelink: false, isAudio: false,
    addedAt, fileKey: `Lib/${name}`, isNativePath: false
  };
}

const shape = (items: ReturnType<typeof groupSeries>) =>
  items.map((item) => (item.isFlat ? item.name : { [item.key]: (item as SeriesGroup).items.map((entry) => entry.name) }));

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

describe('groupSeries', () => {
  it('groups episodes under their common title, keyed by title and count', () => {
    const items = groupSeries([medium('Show Name - 02.mkv'), medium('Show Name - 01.mkv'), medium('Lone Film.mkv')]);
    expect(shape(items)).toEqual([{ group_Show_Name_2: ['Show Name - 01.mkv', 'Show Name - 02.mkv'] }, 'Lone Film.mkv']);
    expect((items[0] as SeriesGroup).displayName).toBe('Show Name');
    expect(items[1]).toMatchObject({ isFlat: true, key: 'flat_Lib_Lone_Film_mkv', path: 'Lib/Lone Film.mkv' });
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

  it('answers an empty list for no media', () => {
    expect(groupSeries([])).toEqual([]);
  });
});
