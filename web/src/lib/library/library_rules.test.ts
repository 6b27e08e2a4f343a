import { describe, expect, it } from 'vitest';
import { mediaKindOf } from './media_kinds';
import { isPathInside, normalizeLibraryPath } from './library_paths';
import { byPath } from './library_order';

describe('file kinds by extension', () => {
  it.each([
    ['clip.MKV', 'video'],
    ['movie.m4v', 'video'],
    ['old.ogg', 'video'],
    ['song.Opus', 'audio'],
    ['track.wma', 'audio'],
    ['.hidden.mp4', 'video'],
    ['subs.ass', 'subtitle'],
    ['subs.SSA', 'subtitle'],
    ['README', null],
    ['archive.tar.gz', null],
    ['stream.ts', null],
    ['mp4', null],
    ['', null],
    [42, null]
  ])('%s is %s', (name, kind) => {
    expect(mediaKindOf(name)).toBe(kind);
  });
});

describe('library paths', () => {
  it.each([
    ['  C:\\Media\\\\Show\\ep.mkv ', false, 'c:/media/show/ep.mkv'],
    ['//srv//share/Film.mkv', false, '/srv/share/Film.mkv'],
    ['/home/u/Show/Ep.mkv', false, '/home/u/Show/Ep.mkv'],
    ['/home/u/Show/Ep.mkv', true, '/home/u/show/ep.mkv'],
    ['Films/Ep.mkv', false, 'Films/Ep.mkv']
  ])('normalizes %j (ignore case %s) to %j', (path, ignoreCase, normalized) => {
    expect(normalizeLibraryPath(path, ignoreCase)).toBe(normalized);
  });

  it.each([
    ['/a/b/c.mkv', '/a/b', false, true],
    ['/a/b', '/a/b/', false, true],
    ['/a/bc/c.mkv', '/a/b', false, false],
    ['/a/b.mkv', '/a/b', false, false],
    ['C:\\Media\\ep.mkv', 'c:/media', false, true],
    ['C:\\Media\\ep.mkv', 'C:', false, true],
    ['/A/B/c.mkv', '/a/b', false, false],
    ['/A/B/c.mkv', '/a/b', true, true],
    ['Films/x.mp4', 'Films', false, true],
    ['Films2/x.mp4', 'Films', false, false],
    ['/a/b/c.mkv', '', false, false],
    ['/a/b/c.mkv', '///', false, false],
    ['', '/a', false, false]
  ])('%j inside %j (ignore case %s): %s', (path, folder, ignoreCase, inside) => {
    expect(isPathInside(path, folder, ignoreCase)).toBe(inside);
  });

  it('sorts by path with numeric digit runs, ignoring case, stably', () => {
    const entries = ['Show/Ep 10.mkv', 'show/ep 2.mkv', 'Show/Ep 1.mkv', 'a.mkv', 'A.mkv'].map((path, order) => ({ path, order }));
    expect(entries.sort(byPath()).map((entry) => entry.path)).toEqual([
      'a.mkv',
      'A.mkv',
      'Show/Ep 1.mkv',
      'show/ep 2.mkv',
      'Show/Ep 10.mkv'
    ]);
  });
});
