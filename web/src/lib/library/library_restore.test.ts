// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { appStore } from '$lib/store/app_store.svelte';
import { fakeShellClient, resetNativeFs, writeNativeFiles } from './test_support/fake_native_fs';

const saved = vi.hoisted(() => ({ record: undefined as unknown, desktop: true, written: [] as Array<{ dirs: Array<{ name: string }> }> }));
vi.mock('$lib/bridge/desktop_host', () => ({ isDesktopHost: () => saved.desktop }));
vi.mock('$lib/shell/shell_client', () => fakeShellClient);
vi.mock('./library_blueprint', async (original) => ({
  ...(await original<typeof import('./library_blueprint')>()),
  readLibraryBlueprint: async () => saved.record,
  saveLibraryBlueprint: async (lists: { dirs: Array<{ name: string }> }) => {
    saved.written.push({ dirs: lists.dirs.map((folder) => ({ name: folder.name })) });
  }
}));

const { holdSavesUntilRestore, importLaunchFiles, restoreLibrary } = await import('./media_library');

const file = (path: string) => ({ name: path.split('/').pop(), path, addedAt: 5, isNativePath: true });

beforeEach(() => {
  saved.desktop = true;
  resetNativeFs();
  Object.assign(appStore, { dirs: [], vids: [], subs: [], deletedMedia: [], actVid: null, reqSync: false });
});

describe('restoring the saved library in the desktop host', () => {
  it('keeps hidden paths out even when the record still lists them', async () => {
    writeNativeFiles(['/media/Shows/a.mkv', '/media/Shows/b.mkv']);
    saved.record = { dirs: [{ name: '/media/Shows', isFallback: false, isVirtual: false, handle: null, isNativePath: true }],
      vids: [file('/media/Shows/a.mkv'), file('/media/Shows/b.mkv')], subs: [] };
    appStore.deletedMedia = ['/media/Shows/b.mkv'];
    await restoreLibrary();
    expect(appStore.vids.map((entry) => [entry.path, entry.addedAt])).toEqual([['/media/Shows/a.mkv', 5]]);
    expect(appStore.dirs.map((folder) => [folder.name, folder.requiresRelink])).toEqual([['/media/Shows', false]]);
  });

  it('restores files chosen one by one from an empty folder list, dropping those gone', async () => {
    writeNativeFiles(['/loose/kept.mkv']);
    saved.record = { dirs: [], vids: [file('/loose/kept.mkv'), file('/loose/gone.mkv')], subs: [] };
    await restoreLibrary();
    expect(appStore.vids.map((entry) => entry.path)).toEqual(['/loose/kept.mkv']);
  });
});

describe('restoring the saved library on the website', () => {
  it('leaves a launch import that came first without a relink mark, and asks only restored folders', async () => {
    saved.desktop = false;
    const granted = vi.fn(async () => 'granted');
    const picked = { kind: 'directory', name: 'Films', queryPermission: granted, entries: async function* () {} };
    saved.record = {
      dirs: [
        { name: 'Films', isFallback: false, isVirtual: false, handle: picked, isNativePath: false },
        { name: 'Typed', isFallback: true, isVirtual: false, handle: null, isNativePath: false }
      ],
      vids: [], subs: []
    };
    const launched = { kind: 'file', name: 'clip.mp4', getFile: async () => new File(['x'], 'clip.mp4') };
    // The page shell schedules the restore; the launch import comes first and must not save a
    // library without the saved folders over the record.
    saved.written = [];
    holdSavesUntilRestore();
    await importLaunchFiles([launched as unknown as FileSystemFileHandle]);
    expect(saved.written).toEqual([]);
    await restoreLibrary();
    expect(saved.written.at(-1)?.dirs.map((folder) => folder.name)).toEqual(['Films', 'Typed', 'Imported Files']);
    expect(appStore.dirs.map((folder) => [folder.name, folder.requiresRelink])).toEqual([
      ['Films', false], ['Typed', true], ['Imported Files', false]
    ]);
    expect(appStore.actVid?.path).toBe('Imported Files/clip.mp4');
  });
});
