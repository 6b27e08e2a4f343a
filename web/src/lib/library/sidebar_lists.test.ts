import { describe, expect, it } from 'vitest';
import type { WatchHistoryEntry } from '$lib/history/watch_history_entry';
import type { MediaEntry } from '$lib/store/types';
import { groupSeries, type SeriesGroup } from './series_grouping';
import {
  formatHistoryTime,
  historyBarWidth,
  mediaProgress,
  mediumForHistory,
  searchGroupedMedia,
  searchMedia,
  sortMedia,
  sortModeLabel
} from './sidebar_lists';

const medium = (path: string, addedAt = 0): MediaEntry => ({
  fileHndl: null, file: null, path, name: path.split('/').pop()!, requiresRelink: false, isAudio: false,
  addedAt, fileKey: path, isNativePath: false
});

const record = (path: string, position: number, duration: number, fileKey = path): WatchHistoryEntry => ({
  fileKey, path, position, duration, watchedAt: 1, timestamp: position, date: 1
});

describe('history tab texts and bars', () => {
  it.each([
    [3725, '62:05'],
    [59.9, '0:59'],
    [0, '0:00'],
    [-3, '0:00'],
    [Number.NaN, '0:00'],
    [Number.POSITIVE_INFINITY, '0:00']
  ])('%s seconds read %s', (seconds, text) => {
    expect(formatHistoryTime(seconds)).toBe(text);
  });

  it.each([
    [96, 100, 100],
    [50, 200, 25],
    [10, 0, 0],
    [300, 100, 100]
  ])('position %s of %s gives a bar of %s %%', (position, duration, width) => {
    expect(historyBarWidth({ position, duration })).toBe(width);
  });
});

describe('row progress', () => {
  it.each([
    [record('A/x.mkv', 95, 100), 100],
    [record('A/x.mkv', 33.4, 100), 33],
    [record('A/x.mkv', 20, 0), 0],
    [record('A/other.mkv', 50, 100), 0]
  ])('%o gives %s', (entry, progress) => {
    expect(mediaProgress([entry], medium('A/x.mkv'))).toBe(progress);
  });
});

describe('media tab lists', () => {
  const media = [medium('A/Ep 10.mkv', 3), medium('A/ep 2.mkv', 1), medium('B/Song.mp3')];

  it('searches names by the trimmed text, case ignored', () => {
    expect(searchMedia(media, '  EP ').map((entry) => entry.name)).toEqual(['Ep 10.mkv', 'ep 2.mkv']);
    expect(searchMedia(media, '')).toBe(media);
  });

  it.each([
    ['name-asc', ['ep 2.mkv', 'Ep 10.mkv', 'Song.mp3']],
    ['name-desc', ['Song.mp3', 'Ep 10.mkv', 'ep 2.mkv']],
    ['date-desc', ['Ep 10.mkv', 'ep 2.mkv', 'Song.mp3']],
    ['date-asc', ['Song.mp3', 'ep 2.mkv', 'Ep 10.mkv']],
    ['size', ['Ep 10.mkv', 'ep 2.mkv', 'Song.mp3']]
  ])('sorts by %s', (mode, names) => {
    expect(sortMedia(media, mode).map((entry) => entry.name)).toEqual(names);
  });

  it('narrows the grouped list by the search: matching members stay under their group, keys unchanged', () => {
    const grouped = groupSeries(['Lib/Show - 01.mkv', 'Lib/Show - 02.mkv', 'Lib/Show - 03.mkv', 'Lib/Film.mkv'].map((path) => medium(path)));
    expect(searchGroupedMedia(grouped, '  ')).toBe(grouped);
    const narrowed = searchGroupedMedia(grouped, '02');
    expect(narrowed.map((item) => [item.key, item.isFlat ? item.name : (item as SeriesGroup).items.map((entry) => entry.name)])).toEqual([
      [grouped[0].key, ['Show - 02.mkv']]
    ]);
    expect(searchGroupedMedia(grouped, 'FILM').map((item) => item.key)).toEqual([grouped[1].key]);
    expect(searchGroupedMedia(grouped, 'none')).toEqual([]);
  });

  it('labels the sort modes, and unknown ones as "Urutkan"', () => {
    expect(['name-asc', 'date-desc', 'size'].map(sortModeLabel)).toEqual(['Nama (A-Z)', 'Terbaru', 'Urutkan']);
  });
});

describe('opening from the history', () => {
  const library = [medium('A/x.mkv'), { ...medium('A/y.mkv'), fileKey: 'A/y.mkv::10::20' }];

  it('opens the library entry by key, computed key or path', () => {
    expect(mediumForHistory(record('A/y.mkv', 1, 2, 'A/y.mkv::10::20'), library, false)).toBe(library[1]);
    expect(mediumForHistory(record('A/x.mkv', 1, 2, 'other-key'), library, false)).toBe(library[0]);
  });

  it.each([
    ['Gone/clip.mkv', false, { name: 'clip.mkv', requiresRelink: true, isNativePath: false }],
    ['C:\\Media\\clip.mkv', false, { name: 'clip.mkv', requiresRelink: false, isNativePath: true }],
    ['/media/clip.mkv', true, { name: 'clip.mkv', requiresRelink: false, isNativePath: true }],
    ['', false, { name: 'Unknown' }]
  ])('a missing %j (desktop %s) opens a stand-alone entry', (path, desktop, expected) => {
    const opened = mediumForHistory(record(path, 1, 2, 'key-1'), library, desktop, 5);
    expect(opened).toMatchObject({ ...expected, path, fileKey: 'key-1', addedAt: 5, file: null, fileHndl: null, isAudio: false });
  });
});
