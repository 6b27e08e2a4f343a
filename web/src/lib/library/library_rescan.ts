// Reading every readable folder again: files found are added (or refreshed), and entries of the
// scanned folders that were not found, and in the desktop host vanished native files, are
// dropped. Folders waiting for relinking keep their entries.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import { appStore, setActiveMedia } from '$lib/store/app_store.svelte';
import type { MediaEntry } from '$lib/store/types';
import { addNativeEntry, addWebEntry } from './library_draft';
import { isPathInside, normalizeLibraryPath } from './library_paths';
import { libraryQueue, openDraft, publishDraft, saveLibrary, syncLibraryFlags } from './library_state';
import { nativePathExists, scanNativeFolder } from './native_scan';
import { createScanPacer } from './scan_pacer';
import { offersPermissionQueries, queryPermission, scanDirectoryHandle } from './web_scan';

/** The rescan itself, for operations that already hold the library queue. */
export async function rescanNow(): Promise<void> {
  const desktop = isDesktopHost();
  const draft = openDraft();
  const found = new Set<string>();
  const scanned: string[] = [];
  const tasks: Promise<void>[] = [];
  const pacer = createScanPacer(() => publishDraft(draft));
  // Local folders whose listing failed (an unplugged drive, a folder briefly unreadable): their
  // entries stay, with their dates, until a listing succeeds again.
  const unreadable: string[] = [];

  for (const folder of appStore.dirs) {
    if (!folder.isVirtual && (folder.isNativePath || (desktop && !folder.isFallback))) {
      scanned.push(folder.name);
      tasks.push(
        scanNativeFolder(
          folder.name,
          0,
          undefined,
          async (record) => {
            if (record.isDirectory) return;
            found.add(normalizeLibraryPath(record.path));
            addNativeEntry(draft, record.path, record.name, record.size, record.lastModified);
            await pacer.step();
          },
          (path) => unreadable.push(normalizeLibraryPath(path))
        ).then(() => {
          // Only a failed listing of the folder itself marks it; a failed sub-folder keeps its entries.
          folder.requiresRelink = unreadable.includes(normalizeLibraryPath(folder.name));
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
            async (file, path) => {
              addWebEntry(draft, file, path);
              await pacer.step();
            },
            visited
          );
          for (const path of visited) found.add(normalizeLibraryPath(path));
        })()
      );
    }
  }

  const roots = scanned.map((name) => normalizeLibraryPath(name));
  const insideScanned = (entry: MediaEntry) => roots.some((root) => isPathInside(entry.path, root));

  if (desktop) {
    const loose = [...draft.vids, ...draft.subs].filter((entry) => entry.isNativePath && !insideScanned(entry));
    await Promise.all(
      loose.map(async (entry) => {
        if (await nativePathExists(entry.path)) found.add(normalizeLibraryPath(entry.path));
      })
    );
  }
  await Promise.allSettled(tasks);

  if (scanned.length > 0 || desktop) {
    const insideUnreadable = (entry: Pick<MediaEntry, 'path'>) => unreadable.some((root) => isPathInside(entry.path, root));
    const mustBeFound = (entry: Pick<MediaEntry, 'path' | 'isNativePath'>) =>
      !insideUnreadable(entry) && (insideScanned(entry as MediaEntry) || (desktop && entry.isNativePath));
    draft.retain((entry) => !mustBeFound(entry) || found.has(normalizeLibraryPath(entry.path)));
    for (const entry of [...draft.vids, ...draft.subs]) if (insideUnreadable(entry)) entry.requiresRelink = true;
    const active = appStore.actVid;
    if (active && mustBeFound(active) && !found.has(normalizeLibraryPath(active.path))) setActiveMedia(null);
  }

  draft.sort();
  publishDraft(draft);
  await saveLibrary();
  syncLibraryFlags();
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
      await rescanNow();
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
