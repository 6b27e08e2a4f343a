// Reading every readable folder again: files found are added (or refreshed), and entries of the
// scanned folders that were not found, and in the desktop host vanished native files, are
// dropped. Folders waiting for relinking keep their entries.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import { appStore, setActiveMedia } from '$lib/store/app_store.svelte';
import type { MediaEntry } from '$lib/store/types';
import { addNativeEntry, addWebEntry } from './library_draft';
import { nativePathsIgnoreCase, normalizeLibraryPath } from './library_paths';
import { keepDraftIndex, libraryQueue, openDraftInSlices, publishDraft, publishDraftChanges, saveLibrary, syncLibraryFlags } from './library_state';
import { nativePathExists, scanNativeFolder } from './native_scan';
import { afterNextFrame, createScanPacer, forEachInSlices } from './scan_pacer';
import { offersPermissionQueries, queryPermission, scanDirectoryHandle } from './web_scan';

/**
 * The rescan itself, for operations that already hold the library queue. With `onlyChanges`
 * a rescan that finds the library as it was shows and saves nothing (redrawing and writing an
 * unchanged list of many thousand files would hold up the page for nothing); otherwise it
 * saves in any case (an operation before it may have changed the library without saving).
 */
export async function rescanNow({ onlyChanges = false } = {}): Promise<void> {
  const desktop = isDesktopHost();
  const ignoreCase = nativePathsIgnoreCase();
  const draft = await openDraftInSlices();
  const found = new Set<string>();
  const scanned: string[] = [];
  const tasks: Promise<void>[] = [];
  const pacer = createScanPacer(() => publishDraftChanges(draft));
  // Local folders whose listing failed (an unplugged drive, a folder briefly unreadable): their
  // entries stay, with their dates, until a listing succeeds again.
  const unreadable: string[] = [];
  const relinkBefore = appStore.dirs.map((folder) => folder.requiresRelink);

  for (const folder of appStore.dirs) {
    if (!folder.isVirtual && (folder.isNativePath || (desktop && !folder.isFallback))) {
      scanned.push(folder.name);
      tasks.push(
        scanNativeFolder(
          folder.name,
          (path, name, size, lastModified) => {
            found.add(normalizeLibraryPath(path, ignoreCase));
            addNativeEntry(draft, path, name, size, lastModified);
            return pacer.step();
          },
          (path) => unreadable.push(normalizeLibraryPath(path, ignoreCase))
        ).then(() => {
          // Only a failed listing of the folder itself marks it; a failed sub-folder keeps its entries.
          folder.requiresRelink = unreadable.includes(normalizeLibraryPath(folder.name, ignoreCase));
        })
      );
    } else if (folder.handle && !folder.isFallback && !folder.isVirtual && !folder.requiresRelink) {
      const handle = folder.handle;
      const name = folder.name;
      scanned.push(name);
      tasks.push(
        (async () => {
          const state = offersPermissionQueries(handle) ? await queryPermission(handle, 'read') : 'denied';
          if (state !== 'granted') return;
          const visited = new Set<string>();
          await scanDirectoryHandle(
            handle,
            `${name}/`,
            0,
            (file, path) => {
              addWebEntry(draft, file, path);
              return pacer.step();
            },
            visited
          );
          for (const path of visited) found.add(normalizeLibraryPath(path, ignoreCase));
        })()
      );
    }
  }

  // The passes below visit every entry of the library: each path is normalised once, and the
  // entries' own properties are read only where the path does not decide.
  const normalized = new Map<string, string>();
  const normal = (path: string) => {
    let value = normalized.get(path);
    if (value === undefined) normalized.set(path, (value = normalizeLibraryPath(path, ignoreCase)));
    return value;
  };
  const roots = scanned.map((name) => folderRoot(name, ignoreCase));
  const insideScanned = (path: string) => insideAny(normal(path), roots);

  if (desktop) {
    const loose: string[] = [];
    await forEachInSlices(draft.listed(), ({ entry, path }) => {
      if (!insideScanned(path) && entry.isNativePath) loose.push(path);
    });
    await Promise.all(
      loose.map(async (path) => {
        if (await nativePathExists(path)) found.add(normalizeLibraryPath(path, ignoreCase));
      })
    );
  }
  await Promise.allSettled(tasks);

  if (scanned.length > 0 || desktop) {
    const unreadableRoots = unreadable.map((path) => folderRoot(path, ignoreCase));
    const insideUnreadable = (path: string) => insideAny(normal(path), unreadableRoots);
    const mustBeFound = (entry: Pick<MediaEntry, 'isNativePath'>, path: string) =>
      !insideUnreadable(path) && (insideScanned(path) || (desktop && entry.isNativePath));
    // Decided in slices (the library may hold many thousand entries); the draft is this
    // rescan's own until it is published, so nothing changes it meanwhile.
    const gone = new Set<string>();
    const marked: string[] = [];
    await forEachInSlices(draft.listed(), ({ entry, path }) => {
      if (mustBeFound(entry, path) && !found.has(normal(path))) gone.add(path);
      else if (unreadableRoots.length > 0 && insideUnreadable(path) && !entry.requiresRelink) marked.push(path);
    });
    if (gone.size > 0) draft.retain((_, path) => !gone.has(path));
    for (const path of marked) draft.update(path, { requiresRelink: true });
    const active = appStore.actVid;
    if (active && mustBeFound(active, active.path) && !found.has(normal(active.path))) setActiveMedia(null);
  }

  // A draft nothing changed holds the lists as the store shows them, in their order.
  if (!onlyChanges || draft.revision > 0) draft.sort();
  const published = onlyChanges ? publishDraftChanges(draft) : (publishDraft(draft), true);
  if (!published) keepDraftIndex(draft);
  const foldersChanged = appStore.dirs.some((folder, at) => folder.requiresRelink !== relinkBefore[at]);
  if (published) await afterNextFrame();
  if (published || foldersChanged) await saveLibrary();
  syncLibraryFlags();
}

/** A folder's normalised path without trailing separators, as `isPathInside` compares it. */
function folderRoot(path: string, ignoreCase: boolean): string {
  return normalizeLibraryPath(path, ignoreCase).replace(/\/+$/, '');
}

/** `isPathInside` of a normalised path against normalised folder roots. */
function insideAny(path: string, roots: string[]): boolean {
  if (path === '') return false;
  return roots.some((root) => root !== '' && (path === root || path.startsWith(`${root}/`)));
}

let waitingRescan: Promise<void> | null = null;

/**
 * Reads every readable folder again (one operation of the library queue). A rescan asked for
 * while another still waits its turn joins that one: it will see every change made until then.
 */
export function rescanLibrary(): Promise<void> {
  if (waitingRescan) return waitingRescan;
  const rescan = libraryQueue
    .run(async () => {
      waitingRescan = null;
      await rescanNow({ onlyChanges: true });
    })
    .catch((error) => {
      console.warn('[Tavelo FS] Library rescan failed:', error);
    });
  waitingRescan = rescan;
  return rescan;
}

export function refreshLibrary(): Promise<void> {
  return rescanLibrary();
}
