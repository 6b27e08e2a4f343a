import { describe, expect, it } from 'vitest';
import type { MediaEntry } from '$lib/store/types';
import { groupedItems, plainItems, scrollToReveal, visibleRange } from './list_window';
import { groupSeries } from './series_grouping';

const medium = (name: string): MediaEntry => ({
  fileHndl: null, file: null, path: `L/${name}`, name, requiresRelink: false, isAudio: false, addedAt: 0,
  fileKey: name, isNativePath: false
});

describe('drawn rows', () => {
  it.each([
    // scrollTop, viewport, listTop, count -> range (48 px rows, 8 rows of overscan)
    [0, 480, 0, 20_000, { start: 0, end: 18 }],
    [48_000, 480, 0, 20_000, { start: 992, end: 1018 }],
    [48_000, 480, 200, 20_000, { start: 987, end: 1014 }],
    [0, 480, 0, 5, { start: 0, end: 5 }],
    [10_000, 480, 0, 5, { start: 5, end: 5 }],
    [0, 0, 300, 3, { start: 0, end: 3 }]
  ])('scrolled to %s with a %s px view and the list at %s of %s rows', (top, view, listTop, count, range) => {
    expect(visibleRange(top, view, listTop, count)).toEqual(range);
  });

  it.each([
    [0, 0, 480, 0, null],
    [20, 0, 480, 0, 960 + 48 - 480],
    [2, 500, 480, 100, 196],
    [12, 400, 480, 100, null]
  ])('row %s seen from %s (view %s, list at %s) scrolls to %s', (index, top, view, listTop, target) => {
    expect(scrollToReveal(index, top, view, listTop)).toBe(target);
  });
});

describe('list items', () => {
  it('keys rows by path and lists open groups with their members', () => {
    const media = ['Show - 01.mkv', 'Show - 02.mkv', 'Show_01.mkv x', 'Film.mkv'].map(medium);
    expect(plainItems(media).map((item) => item.key)).toEqual(['p:L/Show - 01.mkv', 'p:L/Show - 02.mkv', 'p:L/Show_01.mkv x', 'p:L/Film.mkv']);
    const grouped = groupSeries(media.slice(0, 2).concat(media[3]));
    expect(groupedItems(grouped, () => false).map((item) => item.key)).toEqual(['g:group_L/Show - 01.mkv', 'p:L/Film.mkv']);
    expect(groupedItems(grouped, (key) => key === 'group_L/Show - 01.mkv').map((item) => [item.key, item.kind === 'row' && item.indented])).toEqual([
      ['g:group_L/Show - 01.mkv', false],
      ['p:L/Show - 01.mkv', true],
      ['p:L/Show - 02.mkv', true],
      ['p:L/Film.mkv', false]
    ]);
  });
});
