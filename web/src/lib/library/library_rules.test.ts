import { describe, expect, it } from 'vitest';
import { mediaKindOf } from './media_kinds';
import { isPathInside, normalizeLibraryPath, parentFolder } from './library_paths';
import { LibraryDraft } from './library_draft';
import type { MediaEntry } from '$lib/store/types';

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
    // Every container the playback tiers route is listed: MPEG-TS and the legacy ones.
    ...['stream.ts', 'cam.MTS', 'disc.m2ts', 'old.rm', 'old.rmvb', 'tv.mpg', 'tv.mpeg', 'disc.vob', 'clip.asf', 'clip.divx'].map(
      (name): [string, string] => [name, 'video']
    ),
    ['clip.3gp', null],
    ['mp4', null],
    ['', null],
    [42, null]
  ] as Array<[unknown, string | null]>)('%s is %s', (name, kind) => {
    expect(mediaKindOf(name)).toBe(kind);
  });

  it('offers every library container in the desktop dialog and the website file input', async () => {
    const { FILE_INPUT_ACCEPT, MEDIA_DIALOG_EXTENSIONS, LEGACY_CONTAINER_EXTENSIONS } = await import('$lib/media/media_extensions');
    expect(MEDIA_DIALOG_EXTENSIONS.slice(0, 20)).toEqual([
      'mp4', 'mkv', 'webm', 'mov', 'avi', 'wmv', 'flv', 'ts', 'm4v', 'mp3', 'flac', 'wav', 'aac', 'm4a', 'wma', 'opus', 'srt', 'vtt', 'ass', 'ssa'
    ]);
    for (const extension of [...LEGACY_CONTAINER_EXTENSIONS, 'ts']) {
      expect(MEDIA_DIALOG_EXTENSIONS).toContain(extension);
      expect(FILE_INPUT_ACCEPT.split(',')).toContain(`.${extension}`);
    }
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

  it.each([
    ['/media/Shows/ep.mkv', '/media/Shows'],
    ['C:\\Media\\ep.mkv', 'C:\\Media'],
    ['/ep.mkv', '/'],
    ['ep.mkv', undefined]
  ])('the folder of %j is %j', (path, folder) => {
    expect(parentFolder(path)).toBe(folder);
  });

  it('sorts by path with numeric digit runs, ignoring case, stably', () => {
    const draft = new LibraryDraft({ vids: [], subs: [] }, []);
    for (const path of ['Show/Ep 10.mkv', 'show/ep 2.mkv', 'Show/Ep 1.mkv', 'a.mkv', 'A.mkv']) draft.put({ path } as MediaEntry, 'vids');
    draft.sort();
    expect(draft.vids.map((entry) => entry.path)).toEqual([
      'a.mkv',
      'A.mkv',
      'Show/Ep 1.mkv',
      'show/ep 2.mkv',
      'Show/Ep 10.mkv'
    ]);
  });
});
