import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appStore, setActiveMedia } from '$lib/store/app_store.svelte';
import type { MediaEntry } from '$lib/store/types';
import { fakeShellClient, nativeFs, nestedFile, removeNativeFile, resetNativeFs, writeNativeFiles } from './test_support/fake_native_fs';
import { fakeDirectory, inputFile } from './test_support/fake_web_folder';

const host = vi.hoisted(() => ({ desktop: true }));
vi.mock('$lib/bridge/desktop_host', () => ({ isDesktopHost: () => host.desktop }));
vi.mock('$lib/shell/shell_client', () => fakeShellClient);
const picks = vi.hoisted(() => ({ files: [] as File[][] }));
vi.mock('./web_scan', async (original) => ({
  ...(await original<typeof import('./web_scan')>()),
  pickThroughFileInput: async () => picks.files.shift() ?? []
}));

const { addFiles, addFolder, relinkLibrary, removeFolder, removeMedia, rescanLibrary } = await import('./media_library');
const { scanDirectoryHandle } = await import('./web_scan');

const ROOT = '/media/Shows';
const paths = (list: MediaEntry[]) => list.map((entry) => entry.path);

function webEntry(path: string, extra: Partial<MediaEntry> = {}): MediaEntry {
  return {
    fileHndl: null, file: null, path, name: path.split('/').pop()!, requiresRelink: true, isAudio: false,
    addedAt: 11, fileKey: path, isNativePath: false, ...extra
  };
}

beforeEach(() => {
  resetNativeFs();
  host.desktop = true;
  picks.files = [];
  Object.assign(appStore, { dirs: [], vids: [], subs: [], deletedMedia: [], actVid: null, watchHistory: [], reqSync: false });
  for (const level of ['warn', 'error', 'info'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
});

async function addShowsFolder(): Promise<void> {
  nativeFs.dialogAnswers.push(ROOT);
  await addFolder();
}

describe('desktop folders', () => {
  it('lists media and subtitles to depth 10, skipping dot names and node_modules, in path order', async () => {
    writeNativeFiles([
      `${ROOT}/Ep 10.mkv`, `${ROOT}/Ep 2.mkv`, `${ROOT}/Ep 2.srt`, `${ROOT}/song.FLAC`, `${ROOT}/notes.txt`,
      `${ROOT}/.hidden.mp4`, `${ROOT}/node_modules/x.mp4`, `${ROOT}/.git/y.mp4`,
      nestedFile(ROOT, 10, 'deep10.mp4'), nestedFile(ROOT, 11, 'deep11.mp4')
    ]);
    await addShowsFolder();
    expect(paths(appStore.vids)).toEqual([
      nestedFile(ROOT, 10, 'deep10.mp4'), `${ROOT}/Ep 2.mkv`, `${ROOT}/Ep 10.mkv`, `${ROOT}/song.FLAC`
    ]);
    expect(paths(appStore.subs)).toEqual([`${ROOT}/Ep 2.srt`]);
    expect(appStore.dirs).toEqual([{ name: ROOT, isFallback: false, isVirtual: false, requiresRelink: false, isNativePath: true }]);
    expect(appStore.vids[1]).toMatchObject({
      name: 'Ep 2.mkv', isNativePath: true, nativePath: `${ROOT}/Ep 2.mkv`, size: 101, lastModified: 1_700_000_000_001,
      fileKey: `${ROOT}/Ep 2.mkv::101::1700000000001`, isAudio: false, requiresRelink: false
    });
    expect(appStore.vids[3].isAudio).toBe(true);
  });

  it('lists folders in at most eight calls at once, several folders a call, and still finds every file', async () => {
    writeNativeFiles(Array.from({ length: 200 }, (_, i) => `${ROOT}/Season ${i}/Ep ${i}.mkv`));
    let inFlight = 0;
    let most = 0;
    const batches: number[] = [];
    const listing = fakeShellClient.readDirsWithStatus.getMockImplementation()!;
    fakeShellClient.readDirsWithStatus.mockImplementation(async (folders: string[]) => {
      most = Math.max(most, ++inFlight);
      batches.push(folders.length);
      await new Promise((resolve) => setTimeout(resolve, 2));
      try {
        return await listing(folders);
      } finally {
        inFlight--;
      }
    });
    try {
      await addShowsFolder();
    } finally {
      fakeShellClient.readDirsWithStatus.mockImplementation(listing);
    }
    expect(appStore.vids).toHaveLength(200);
    expect(most).toBe(8);
    expect(batches.reduce((sum, count) => sum + count, 0)).toBe(201);
    expect(Math.max(...batches)).toBe(16);
  });

  it('keeps the rest of the library when a folder cannot be read', async () => {
    writeNativeFiles([`${ROOT}/a.mkv`, `${ROOT}/Locked/b.mkv`, '/media/Other/c.mkv']);
    nativeFs.dialogAnswers.push('/media/Other');
    await addFolder();
    nativeFs.unreadable.add(`${ROOT}/Locked`);
    await addShowsFolder();
    expect(paths(appStore.vids)).toEqual(['/media/Other/c.mkv', `${ROOT}/a.mkv`]);
    expect(console.warn).toHaveBeenCalledWith(`[Native Bridge] Failed to scan directory ${ROOT}/Locked:`, expect.any(Error));
  });

  it('drops files deleted outside the player at the next rescan, and stops the one playing', async () => {
    writeNativeFiles([`${ROOT}/a.mkv`, `${ROOT}/b.mkv`, '/loose/one.mkv', '/loose/two.mkv']);
    await addShowsFolder();
    nativeFs.dialogAnswers.push(['/loose/one.mkv', '/loose/two.mkv']);
    await addFiles();
    setActiveMedia(appStore.vids.find((entry) => entry.path === `${ROOT}/b.mkv`)!);
    removeNativeFile(`${ROOT}/b.mkv`);
    removeNativeFile('/loose/two.mkv');
    writeNativeFiles([`${ROOT}/c.mkv`]);
    await rescanLibrary();
    expect(paths(appStore.vids)).toEqual(['/loose/one.mkv', `${ROOT}/a.mkv`, `${ROOT}/c.mkv`]);
    expect(appStore.actVid).toBeNull();
  });

  it('a rescan that finds the library as it was leaves the lists and their entries as they are', async () => {
    writeNativeFiles([`${ROOT}/a.mkv`, `${ROOT}/Season/b.mkv`, `${ROOT}/a.srt`]);
    await addShowsFolder();
    const { vids, subs } = appStore;
    const entries = [...vids, ...subs];
    await rescanLibrary();
    expect(appStore.vids).toBe(vids);
    expect(appStore.subs).toBe(subs);
    // A changed size replaces just that entry, keeping when it was added.
    appStore.vids.forEach((entry) => (entry.addedAt = 42));
    writeNativeFiles([`${ROOT}/Season/b.mkv`], 999);
    await rescanLibrary();
    expect(appStore.vids).not.toBe(vids);
    expect(appStore.vids[0]).toBe(entries[0]);
    expect(appStore.vids[1]).toMatchObject({ path: `${ROOT}/Season/b.mkv`, size: 999, addedAt: 42 });
    expect(appStore.subs[0]).toBe(entries[2]);
  });

  it('a rescan after one that changed nothing reads the lists as they are now', async () => {
    writeNativeFiles([`${ROOT}/a.mkv`, '/other/b.mkv']);
    await addShowsFolder();
    nativeFs.dialogAnswers.push('/other');
    await addFolder();
    await rescanLibrary();
    await removeFolder('/other');
    writeNativeFiles([`${ROOT}/c.mkv`]);
    await rescanLibrary();
    expect(paths(appStore.vids)).toEqual([`${ROOT}/a.mkv`, `${ROOT}/c.mkv`]);
  });

  it('keeps the entries and dates of a folder whose listing fails, marked, until it reads again', async () => {
    writeNativeFiles([`${ROOT}/a.mkv`, `${ROOT}/Season/b.mkv`, '/media/Other/c.mkv']);
    await addShowsFolder();
    appStore.vids.forEach((entry) => (entry.addedAt = 42));
    nativeFs.unreadable.add(ROOT);
    await rescanLibrary();
    expect(appStore.vids.map((entry) => [entry.path, entry.addedAt, entry.requiresRelink])).toEqual([
      [`${ROOT}/a.mkv`, 42, true], [`${ROOT}/Season/b.mkv`, 42, true]
    ]);
    expect(appStore.dirs.map((folder) => folder.requiresRelink)).toEqual([true]);
    // A sub-folder that fails keeps its own entries; the rest is read as usual.
    nativeFs.unreadable = new Set([`${ROOT}/Season`]);
    removeNativeFile(`${ROOT}/a.mkv`);
    await rescanLibrary();
    expect(appStore.vids.map((entry) => [entry.path, entry.addedAt])).toEqual([[`${ROOT}/Season/b.mkv`, 42]]);
    expect(appStore.dirs.map((folder) => folder.requiresRelink)).toEqual([false]);
  });

  it('adds chosen files under "Local Media" once, keeping the first time, and plays the first', async () => {
    writeNativeFiles(['/loose/b.mkv', '/loose/a.mkv', '/loose/c.txt']);
    nativeFs.dialogAnswers.push(['/loose/b.mkv', '/loose/a.mkv', '/loose/c.txt']);
    await addFiles();
    appStore.vids[0].addedAt = 1;
    nativeFs.dialogAnswers.push(['/loose/a.mkv']);
    await addFiles();
    expect(paths(appStore.vids)).toEqual(['/loose/a.mkv', '/loose/b.mkv']);
    expect(appStore.vids[0].addedAt).toBe(1);
    expect(appStore.dirs.map((folder) => folder.name)).toEqual(['Local Media']);
    expect(appStore.actVid?.path).toBe('/loose/a.mkv');
  });

  it('skips hidden paths in every scan until the folder is added again', async () => {
    writeNativeFiles([`${ROOT}/a.mkv`, `${ROOT}/b.mkv`]);
    appStore.deletedMedia = [`${ROOT}/b.mkv`, '/elsewhere/x.mkv'];
    appStore.dirs = [{ name: ROOT, isFallback: false, isVirtual: false, requiresRelink: false, isNativePath: true }];
    await rescanLibrary();
    expect(paths(appStore.vids)).toEqual([`${ROOT}/a.mkv`]);
    await addShowsFolder();
    expect(paths(appStore.vids)).toEqual([`${ROOT}/a.mkv`, `${ROOT}/b.mkv`]);
    expect(appStore.deletedMedia).toEqual(['/elsewhere/x.mkv']);
  });

  it('runs a rescan asked for during an add after it, so the new entries stay', async () => {
    writeNativeFiles([`${ROOT}/a.mkv`, `${ROOT}/b.mkv`]);
    let release!: () => void;
    nativeFs.listingGate = new Promise((resolve) => (release = resolve));
    const adding = addShowsFolder();
    await vi.waitFor(() => expect(appStore.dirs).toHaveLength(1));
    const rescanning = rescanLibrary();
    release();
    await Promise.all([adding, rescanning]);
    expect(paths(appStore.vids)).toEqual([`${ROOT}/a.mkv`, `${ROOT}/b.mkv`]);
  });

  it('keeps a medium dropped on the player while a rescan runs', async () => {
    writeNativeFiles([`${ROOT}/a.mkv`]);
    await addShowsFolder();
    let release!: () => void;
    nativeFs.listingGate = new Promise((resolve) => (release = resolve));
    const rescanning = rescanLibrary();
    await vi.waitFor(() => expect(fakeShellClient.readDir).toHaveBeenCalled());
    const dropped = { ...webEntry('Imported Files/drop.mkv'), requiresRelink: false };
    appStore.vids.push(dropped);
    appStore.vids[0] = { ...appStore.vids[0], name: 'replaced' };
    release();
    await rescanning;
    expect(appStore.vids.map((entry) => entry.name)).toEqual(['replaced', 'drop.mkv']);
  });

  it('rescans asked for while one waits its turn join it', async () => {
    writeNativeFiles([`${ROOT}/a.mkv`]);
    await addShowsFolder();
    let release!: () => void;
    nativeFs.listingGate = new Promise((resolve) => (release = resolve));
    fakeShellClient.readDir.mockClear();
    const running = rescanLibrary();
    await vi.waitFor(() => expect(fakeShellClient.readDir).toHaveBeenCalledTimes(1));
    const waiting = [rescanLibrary(), rescanLibrary(), rescanLibrary()];
    release();
    await Promise.all([running, ...waiting]);
    expect(fakeShellClient.readDir).toHaveBeenCalledTimes(2);
  });

  it('relinking reads the folders again, adding new files and dropping nothing', async () => {
    writeNativeFiles([`${ROOT}/a.mkv`, `${ROOT}/b.mkv`]);
    await addShowsFolder();
    removeNativeFile(`${ROOT}/a.mkv`);
    writeNativeFiles([`${ROOT}/c.mkv`]);
    expect(await relinkLibrary()).toBe(true);
    expect(paths(appStore.vids)).toEqual([`${ROOT}/a.mkv`, `${ROOT}/b.mkv`, `${ROOT}/c.mkv`]);
  });

  it('a refused deletion changes nothing but the stopped playback; a deletion hides the file and its history', async () => {
    writeNativeFiles([`${ROOT}/a.mkv`, `${ROOT}/b.mkv`]);
    await addShowsFolder();
    const target = appStore.vids[0];
    setActiveMedia(target);
    appStore.watchHistory = [
      { fileKey: target.fileKey, path: 'renamed', position: 1, duration: 2, watchedAt: 1, timestamp: 1, date: 1 },
      { fileKey: 'x', path: target.path, position: 1, duration: 2, watchedAt: 1, timestamp: 1, date: 1 },
      { fileKey: 'y', path: 'other', position: 1, duration: 2, watchedAt: 1, timestamp: 1, date: 1 }
    ];
    nativeFs.refuseDelete = true;
    expect(await removeMedia(target.path, true)).toEqual({
      success: false, permanent: true, error: 'Gagal menghapus file via Tavelo Shell Native FS'
    });
    expect(appStore.actVid).toBeNull();
    expect([appStore.vids.length, appStore.watchHistory.length, appStore.deletedMedia]).toEqual([2, 3, []]);

    nativeFs.refuseDelete = false;
    expect(await removeMedia(target.path, true)).toEqual({ success: true, permanent: true });
    expect(nativeFs.deleted).toEqual([target.path]);
    expect(paths(appStore.vids)).toEqual([`${ROOT}/b.mkv`]);
    expect(appStore.watchHistory.map((record) => record.fileKey)).toEqual(['y']);
    expect(appStore.deletedMedia).toEqual([target.path]);
  });
});

describe('website folders', () => {
  beforeEach(() => {
    host.desktop = false;
  });

  it('walks a folder handle to depth 10, taking dot files and skipping dot folders and node_modules', async () => {
    const deep = (depth: number, name: string) => [...Array.from({ length: depth }, (_, level) => `d${level + 1}`), name].join('/');
    const folder = fakeDirectory('Films', ['a.mkv', '.hidden.mp4', '.git/x.mp4', 'node_modules/y.mp4', deep(10, 'ten.mp4'), deep(11, 'eleven.mp4')]);
    const seen: string[] = [];
    const visited = new Set<string>();
    await scanDirectoryHandle(folder as unknown as FileSystemDirectoryHandle, 'Films/', 0, (_, path) => void seen.push(path), visited);
    expect(seen).toEqual(['Films/a.mkv', 'Films/.hidden.mp4', `Films/${deep(10, 'ten.mp4')}`]);
    expect([...visited]).toEqual(seen);
  });

  it('rescans granted folders, drops the entries of folders no longer granted, and keeps those awaiting relink', async () => {
    const granted = fakeDirectory('Films', ['new.mkv', 'kept.mkv']);
    const lapsed = fakeDirectory('Lapsed', ['x.mkv'], 'prompt');
    const waiting = fakeDirectory('Waiting', ['w.mkv'], 'prompt');
    appStore.dirs = [
      { name: 'Films', handle: granted as unknown as FileSystemDirectoryHandle, isFallback: false, isVirtual: false, requiresRelink: false },
      { name: 'Lapsed', handle: lapsed as unknown as FileSystemDirectoryHandle, isFallback: false, isVirtual: false, requiresRelink: false },
      { name: 'Waiting', handle: waiting as unknown as FileSystemDirectoryHandle, isFallback: false, isVirtual: false, requiresRelink: true }
    ];
    appStore.vids = [webEntry('Films/gone.mkv'), webEntry('Films/kept.mkv'), webEntry('Lapsed/x.mkv'), webEntry('Waiting/w.mkv'), webEntry('Imported Files/i.mkv')];
    await rescanLibrary();
    expect(appStore.vids.map((entry) => [entry.path, entry.requiresRelink, entry.addedAt])).toEqual([
      ['Films/kept.mkv', false, 11],
      ['Films/new.mkv', false, expect.any(Number)],
      ['Imported Files/i.mkv', true, 11],
      ['Waiting/w.mkv', true, 11]
    ]);
    expect(appStore.reqSync).toBe(true);
  });

  it('takes out every folder of the same name with its entries, and stops the medium playing from it', async () => {
    appStore.dirs = [
      { name: 'Films', isFallback: true, isVirtual: false, requiresRelink: true },
      { name: 'Films', handle: fakeDirectory('Films', []) as unknown as FileSystemDirectoryHandle, isFallback: false, isVirtual: false, requiresRelink: false },
      { name: 'Other', isFallback: true, isVirtual: false, requiresRelink: false }
    ];
    appStore.vids = [webEntry('Films/a.mkv'), webEntry('Films/b/c.mkv'), webEntry('Other/d.mkv')];
    appStore.deletedMedia = ['Films/hidden.mkv'];
    setActiveMedia(appStore.vids[1]);
    await removeFolder('Films');
    expect(appStore.dirs.map((folder) => folder.name)).toEqual(['Other']);
    expect(paths(appStore.vids)).toEqual(['Other/d.mkv']);
    expect([appStore.actVid, appStore.reqSync, appStore.deletedMedia]).toEqual([null, false, ['Films/hidden.mkv']]);
  });

  it.each([
    {
      title: 'the same folder picked again refreshes its entries and drops those no longer there',
      dirs: [{ name: 'Films', isFallback: true, isVirtual: false, requiresRelink: true }],
      vids: ['Films/a.mkv', 'Films/gone.mkv', 'Other/o.mkv'],
      picked: ['Films/a.mkv', 'Films/new.mkv', 'Films/readme.txt'],
      folders: [['Films', false, true]],
      expected: [['Films/a.mkv', false, 11], ['Films/new.mkv', false, -1], ['Other/o.mkv', true, 11]]
    },
    {
      title: 'a folder of another name renames the one pending folder and replaces its entries',
      dirs: [{ name: 'Old', isFallback: true, isVirtual: false, requiresRelink: true }, { name: 'Imported Files', isFallback: true, isVirtual: true, requiresRelink: false }],
      vids: ['Old/a.mkv', 'Old/b.mkv'],
      picked: ['New/a.mkv', 'New/c.mkv'],
      folders: [['New', false, true], ['Imported Files', false, true]],
      expected: [['New/a.mkv', false, -1], ['New/c.mkv', false, -1]]
    },
    {
      title: 'with two folders pending, a folder of a third name is added beside them',
      dirs: [{ name: 'A', isFallback: true, isVirtual: false, requiresRelink: true }, { name: 'B', isFallback: true, isVirtual: false, requiresRelink: true }],
      vids: ['A/a.mkv', 'B/b.mkv'],
      picked: ['C/c.mkv'],
      folders: [['A', true, true], ['B', true, true], ['C', false, true]],
      expected: [['A/a.mkv', true, 11], ['B/b.mkv', true, 11], ['C/c.mkv', false, -1]]
    }
  ])('relinking through the directory input: $title', async ({ dirs, vids, picked, folders, expected }) => {
    appStore.dirs = dirs;
    appStore.vids = vids.map((path) => webEntry(path));
    appStore.reqSync = true;
    picks.files.push(picked.map(inputFile));
    expect(await relinkLibrary()).toBe(true);
    expect(appStore.dirs.map((folder) => [folder.name, folder.requiresRelink, folder.isFallback])).toEqual(folders);
    expect(appStore.vids.map((entry) => [entry.path, entry.requiresRelink, entry.addedAt === 11 ? 11 : -1])).toEqual(expected);
  });

  it('a dismissed relink picker answers false and changes nothing', async () => {
    appStore.dirs = [{ name: 'Films', isFallback: true, isVirtual: false, requiresRelink: true }];
    appStore.vids = [webEntry('Films/a.mkv')];
    appStore.reqSync = true;
    expect(await relinkLibrary()).toBe(false);
    expect([appStore.dirs[0].requiresRelink, appStore.vids.length, appStore.vids[0].requiresRelink]).toEqual([true, 1, true]);
  });

  it('a granted permission relinks a picked folder without any input', async () => {
    const films = fakeDirectory('Films', ['a.mkv']);
    appStore.dirs = [{ name: 'Films', handle: films as unknown as FileSystemDirectoryHandle, isFallback: false, isVirtual: false, requiresRelink: true }];
    appStore.vids = [webEntry('Films/a.mkv')];
    appStore.reqSync = true;
    expect(await relinkLibrary()).toBe(true);
    expect([appStore.reqSync, appStore.dirs[0].requiresRelink, appStore.vids[0].requiresRelink]).toEqual([false, false, false]);
  });

  it.each([
    ['a folder handle refused "readwrite"', 'denied', { success: false, permanent: true, error: 'Izin menulis (readwrite) ditolak oleh pengguna.' }, []],
    ['a folder handle granted "readwrite"', 'granted', { success: true, permanent: true }, ['c.mkv']]
  ])('a permanent delete through %s', async (_, permission, result, removed) => {
    const films = fakeDirectory('Films', ['sub/c.mkv'], permission as 'denied');
    appStore.dirs = [{ name: 'Films', handle: films as unknown as FileSystemDirectoryHandle, isFallback: false, isVirtual: false, requiresRelink: false }];
    appStore.vids = [webEntry('Films/sub/c.mkv', { requiresRelink: false })];
    expect(await removeMedia('Films/sub/c.mkv', true)).toEqual(result);
    expect((await films.getDirectoryHandle('sub')).removed).toEqual(removed);
    expect(appStore.vids.length).toBe(removed.length === 0 ? 1 : 0);
  });

  it('a permanent delete without any handle answers its text', async () => {
    appStore.vids = [webEntry('Imported Files/x.mkv')];
    expect(await removeMedia('Imported Files/x.mkv', true)).toEqual({
      success: false, permanent: true, error: 'Handle penyimpanan tidak ditemukan untuk file ini.'
    });
  });
});
