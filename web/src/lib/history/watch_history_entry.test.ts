import { describe, expect, it } from 'vitest';
import {
  applyWatchProgress,
  computeFileKey,
  findHistoryEntry,
  normalizeWatchHistory,
  resumePointFor,
  type WatchHistoryEntry
} from './watch_history_entry';

const NOW = 1_700_000_000_000;

function entry(path: string, position: number, duration: number, fileKey = path): WatchHistoryEntry {
  return { fileKey, path, position, duration, watchedAt: 1, timestamp: position, date: 1 };
}

describe('computeFileKey', () => {
  it.each([
    ['nothing', undefined, ''],
    ['a key text', 'Series/Show 01.mkv', 'Series/Show 01.mkv'],
    ['an entry with its own key', { path: 'a.mkv', fileKey: 'a.mkv::1::2', size: 9 }, 'a.mkv::1::2'],
    ['size and time', { path: 'Series/Show 01.mkv', size: 1000, lastModified: 5 }, 'Series/Show 01.mkv::1000::5'],
    ['only a size', { path: 'a.mkv', size: 1000 }, 'a.mkv::1000::0'],
    ['the attached file wins', { path: 'a.mkv', size: 1, file: { size: 20, lastModified: 30 } }, 'a.mkv::20::30'],
    ['a large size in plain decimal', { path: 'a.mkv', size: 1e21, lastModified: 1 }, 'a.mkv::1000000000000000000000::1'],
    ['path only', { path: 'a.mkv' }, 'a.mkv'],
    ['no path', {}, '']
  ])('%s', (_label, item, expected) => {
    expect(computeFileKey(item as never)).toBe(expected);
  });
});

describe('normalizeWatchHistory', () => {
  it('fills legacy and missing fields, keeps order and length', () => {
    const list = normalizeWatchHistory(
      [{ path: 'old.mkv', timestamp: 12, date: 99 }, { path: 'new.mkv', position: 'x', duration: 50 }, null],
      NOW
    );
    expect(list).toEqual([
      { fileKey: 'old.mkv', path: 'old.mkv', position: 12, duration: 0, watchedAt: 99, timestamp: 12, date: 99 },
      { fileKey: 'new.mkv', path: 'new.mkv', position: 0, duration: 50, watchedAt: NOW, timestamp: 0, date: NOW },
      { fileKey: '', path: '', position: 0, duration: 0, watchedAt: NOW, timestamp: 0, date: NOW }
    ]);
  });

  it.each([null, {}, 'x', 3])('a stored %j gives an empty history', (stored) => {
    expect(normalizeWatchHistory(stored, NOW)).toEqual([]);
  });
});

describe('applyWatchProgress', () => {
  it('ignores records without a usable duration or item', () => {
    for (const duration of [0, NaN, Infinity, -5]) {
      const list: WatchHistoryEntry[] = [];
      expect(applyWatchProgress(list, { item: 'a.mkv', position: 10, duration, now: NOW })).toBe(false);
      expect(list).toEqual([]);
    }
    expect(applyWatchProgress([], { item: '', position: 10, duration: 50, now: NOW })).toBe(false);
    expect(applyWatchProgress([], { item: { path: '' }, position: 10, duration: 50, now: NOW })).toBe(false);
  });

  it('rounds to tenths and stores the legacy mirrors', () => {
    const list: WatchHistoryEntry[] = [];
    applyWatchProgress(list, { item: 'key', path: 'Films/a.mkv', position: 12.25, duration: 99.94, now: NOW });
    expect(list).toEqual([
      { fileKey: 'key', path: 'Films/a.mkv', position: 12.3, duration: 99.9, watchedAt: NOW, timestamp: 12.3, date: NOW }
    ]);
  });

  it('leaves an unforced record within 2 s alone, not even its time; a forced one replaces in place', () => {
    const list = [entry('b.mkv', 1, 60), entry('a.mkv', 10, 60)];
    expect(applyWatchProgress(list, { item: 'a.mkv', position: 11.9, duration: 60, now: NOW })).toBe(false);
    expect(list[1].watchedAt).toBe(1);
    expect(applyWatchProgress(list, { item: 'a.mkv', position: 11.9, duration: 60, force: true, now: NOW })).toBe(true);
    expect(list[1]).toMatchObject({ path: 'a.mkv', position: 11.9, watchedAt: NOW });
    expect(applyWatchProgress(list, { item: 'a.mkv', position: 14, duration: 60, now: NOW })).toBe(true);
    expect(list.map((e) => e.path)).toEqual(['b.mkv', 'a.mkv']);
  });

  it('the 201st medium pushes the oldest-inserted entry out', () => {
    const list = Array.from({ length: 200 }, (_, i) => entry(`m${i}.mkv`, 5, 60));
    applyWatchProgress(list, { item: 'new.mkv', position: 5, duration: 60, now: NOW });
    expect(list).toHaveLength(200);
    expect(list[0].path).toBe('new.mkv');
    expect(list[199].path).toBe('m198.mkv');
  });

  it('a file whose size changed gets a new entry in front, while lookup still finds the old by path', () => {
    const list = [entry('a.mkv', 40, 100, 'a.mkv::10::1')];
    const changed = { path: 'a.mkv', size: 11, lastModified: 1 };
    expect(findHistoryEntry(list, changed)?.position).toBe(40);
    applyWatchProgress(list, { item: changed, position: 41, duration: 100, now: NOW });
    expect(list.map((e) => e.fileKey)).toEqual(['a.mkv::11::1', 'a.mkv::10::1']);
  });

  it('an entry without a key matches by path', () => {
    const list = [{ ...entry('a.mkv', 40, 100), fileKey: '' }];
    applyWatchProgress(list, { item: { path: 'a.mkv', size: 3, lastModified: 4 }, position: 60, duration: 100, now: NOW });
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ fileKey: 'a.mkv::3::4', position: 60 });
  });
});

describe('findHistoryEntry', () => {
  it('finds by key text or path, and answers nothing for empty input', () => {
    const list = [entry('a.mkv', 1, 10, 'a.mkv::1::2'), entry('b.mkv', 2, 10)];
    expect(findHistoryEntry(list, 'a.mkv::1::2')?.path).toBe('a.mkv');
    expect(findHistoryEntry(list, 'b.mkv')?.path).toBe('b.mkv');
    expect(findHistoryEntry(list, { path: 'a.mkv', size: 1, lastModified: 2 })?.path).toBe('a.mkv');
    expect(findHistoryEntry(list, '')).toBeUndefined();
    expect(findHistoryEntry('not a list', 'a.mkv')).toBeUndefined();
  });
});

describe('resumePointFor', () => {
  it.each([
    [2, 100, 0],
    [2.1, 100, 2.1],
    [95, 100, 0],
    [85, 100, 0],
    [84.9, 100, 84.9],
    [985, 1000, 0],
    [949, 1000, 949],
    [15, 15, 15],
    [20, 20, 20]
  ])('position %d of %d resumes at %d', (position, duration, expected) => {
    expect(resumePointFor([entry('a.mkv', position, duration)], 'a.mkv')).toBe(expected);
  });

  it('is 0 for a medium without history', () => {
    expect(resumePointFor([], { path: 'x.mkv' })).toBe(0);
  });
});
