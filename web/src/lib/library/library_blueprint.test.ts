import { describe, expect, it } from 'vitest';
import type { LibraryFolder, MediaEntry } from '$lib/store/types';
import { buildBlueprint, readBlueprint } from './library_blueprint';

const handle = { kind: 'directory', name: 'Show: S1' } as unknown as FileSystemDirectoryHandle;

const entry = (path: string, extra: Partial<MediaEntry> = {}): MediaEntry => ({
  fileHndl: null, file: null, path, name: path.split(/[\\/]/).pop()!, requiresRelink: false, isAudio: false,
  addedAt: 7, fileKey: path, isNativePath: false, ...extra
});

describe('the saved record', () => {
  it('keeps real folders and every file outside "Imported Files"', () => {
    const dirs: LibraryFolder[] = [
      { name: 'Show: S1', handle, isFallback: false, isVirtual: false, requiresRelink: false },
      { name: 'Input', isFallback: true, isVirtual: false, requiresRelink: false },
      { name: 'Imported Files', isFallback: true, isVirtual: true, requiresRelink: false }
    ];
    const vids = [entry('Show: S1/a.mkv', { size: 5, lastModified: 9 }), entry('Imported Files/b.mp4'), entry('Input/c.mp3')];
    const subs = [entry('Show: S1/a.srt'), entry('Imported Files/b.srt')];
    expect(buildBlueprint({ dirs, vids, subs })).toEqual({
      dirs: [
        { name: 'Show: S1', isFallback: false, isVirtual: false, handle, isNativePath: false },
        { name: 'Input', isFallback: true, isVirtual: false, handle: null, isNativePath: false }
      ],
      vids: [
        { name: 'a.mkv', path: 'Show: S1/a.mkv', addedAt: 7, isNativePath: false, size: 5, lastModified: 9 },
        { name: 'c.mp3', path: 'Input/c.mp3', addedAt: 7, isNativePath: false }
      ],
      subs: [{ name: 'a.srt', path: 'Show: S1/a.srt', addedAt: 7, isNativePath: false }]
    });
  });

  it('restores nothing without a folder list, but an empty folder list keeps its files', () => {
    expect(readBlueprint(undefined, false)).toBeNull();
    expect(readBlueprint({ vids: [{ name: 'a.mkv', path: '/m/a.mkv' }] }, true)).toBeNull();
    const restored = readBlueprint({ dirs: [], vids: [{ name: 'a.mkv', path: '/m/a.mkv', addedAt: 3, isNativePath: true, size: 4 }], subs: [] }, true);
    expect(restored?.vids).toEqual([
      {
        fileHndl: null, file: null, path: '/m/a.mkv', name: 'a.mkv', requiresRelink: false, isAudio: false, addedAt: 3,
        fileKey: '/m/a.mkv::4::0', isNativePath: true, nativePath: '/m/a.mkv', size: 4
      }
    ]);
  });

  it.each([
    ['a website folder with a colon and a handle', { name: 'Show: S1', handle, isFallback: false, isNativePath: false }, false,
      { name: 'Show: S1', handle, isFallback: false, requiresRelink: false, isNativePath: false }],
    ['a website input folder with a colon, flagged', { name: 'Show: S1', handle: null, isFallback: true, isNativePath: false }, false,
      { isFallback: true, requiresRelink: true, isNativePath: false }],
    ['an older record without the flag, with a drive path', { name: 'C:\\Media', handle: null, isFallback: true }, false,
      { isFallback: false, requiresRelink: false, isNativePath: true }],
    ['an older record without the flag, plain name', { name: 'Films', handle: null, isFallback: true }, false,
      { isFallback: true, requiresRelink: true, isNativePath: false }],
    ['any folder in the desktop host', { name: 'Films', handle: null, isFallback: true, isNativePath: false }, true,
      { isFallback: false, requiresRelink: false, isNativePath: true }]
  ])('%s', (_, saved, desktop, expected) => {
    expect(readBlueprint({ dirs: [saved], vids: [], subs: [] }, desktop)?.dirs[0]).toMatchObject(expected);
  });

  it('skips records that are not media or carry no path, and marks browser files for relinking', () => {
    const restored = readBlueprint(
      {
        dirs: [{ name: 'Films', isFallback: true }],
        vids: [{ name: 'a.MP3', path: 'Films/a.MP3' }, { name: 'notes.txt', path: 'Films/notes.txt' }, { name: 'b.mkv' }, null],
        subs: [{ name: 'a.srt', path: 'Films/a.srt', addedAt: 'x' }, { name: 'c.mkv', path: 'Films/c.mkv' }]
      },
      false
    );
    expect(restored?.vids.map((item) => [item.path, item.isAudio, item.requiresRelink, item.addedAt])).toEqual([['Films/a.MP3', true, true, 0]]);
    expect(restored?.subs.map((item) => [item.path, item.requiresRelink, item.fileKey])).toEqual([['Films/a.srt', true, '']]);
  });
});
