// Loading the saved library at start, and taking the files the page was launched with.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import { appStore, isBrowser, setActiveMedia } from '$lib/store/app_store.svelte';
import type { LibraryFolder, MediaEntry } from '$lib/store/types';
import { LibraryDraft, addWebEntry } from './library_draft';
import { IMPORTED_FILES, readBlueprint, readLibraryBlueprint } from './library_blueprint';
import {
  libraryQueue,
  openDraft,
  publishDraft,
  releaseHeldSaves,
  saveLibrary,
  sameFolderName,
  syncLibraryFlags
} from './library_state';
import { rescanNow } from './library_rescan';
import { offersPermissionQueries, queryPermission } from './web_scan';

/** Whether a restored folder can be read now; asks without a prompt ("readwrite", then "read"). */
async function folderIsReadable(folder: LibraryFolder, desktop: boolean): Promise<boolean> {
  if (desktop || folder.isNativePath) return true;
  if (folder.isFallback || folder.requiresRelink) return false;
  if (!folder.handle || !offersPermissionQueries(folder.handle)) return true;
  try {
    if ((await queryPermission(folder.handle, 'readwrite')) === 'granted') return true;
    return (await queryPermission(folder.handle, 'read')) === 'granted';
  } catch {
    return false;
  }
}

export function restoreLibrary(): Promise<void> {
  if (!isBrowser) {
    releaseHeldSaves();
    return Promise.resolve();
  }
  return libraryQueue.run(async () => {
    try {
      const desktop = isDesktopHost();
      let record: unknown;
      try {
        record = await readLibraryBlueprint();
      } finally {
        releaseHeldSaves();
      }
      const restored = readBlueprint(record, desktop);
      if (!restored) {
        // Nothing saved: what was added meanwhile is the library, and is saved now.
        await saveLibrary();
        return;
      }
      // Hidden paths stay out (a record saved before the hiding finished may still list them);
      // whatever was added while the record was being read stays and wins over the record.
      const hidden = new Set(appStore.deletedMedia);
      const visible = (entry: MediaEntry) => !hidden.has(entry.path);
      const draft = new LibraryDraft({ vids: restored.vids.filter(visible), subs: restored.subs.filter(visible) }, []);
      for (const entry of appStore.vids) draft.put(entry, 'vids');
      for (const entry of appStore.subs) draft.put(entry, 'subs');
      const added = appStore.dirs;
      const kept = restored.dirs.filter((folder) => !added.some((other) => sameFolderName(other.name, folder.name)));
      appStore.dirs = [...kept, ...added];
      publishDraft(draft);

      // The permission pass covers the restored folders only: folders added while the record was
      // read (a launch import's "Imported Files") keep their state, and a virtual folder never
      // needs a permission.
      let marked = false;
      for (const folder of appStore.dirs.slice(0, kept.length)) {
        if (folder.isVirtual) continue;
        const readable = await folderIsReadable(folder, desktop);
        folder.requiresRelink = !readable;
        if (!readable) marked = true;
      }
      appStore.reqSync = desktop ? false : marked || appStore.dirs.some((folder) => folder.requiresRelink);
      await rescanNow();
      syncLibraryFlags();
    } catch (error) {
      console.warn('[Tavelo FS] Failed to read directory history from IndexedDB:', error);
    }
  });
}

/** Adds the launched files under "Imported Files" and plays the first medium among them. */
export function importLaunchFiles(handles: FileSystemFileHandle[]): Promise<void> {
  if (!Array.isArray(handles) || handles.length === 0) return Promise.resolve();
  return libraryQueue.run(async () => {
    if (!appStore.dirs.some((folder) => folder.name === IMPORTED_FILES)) {
      appStore.dirs = [...appStore.dirs, { name: IMPORTED_FILES, isFallback: true, isVirtual: true, requiresRelink: false }];
    }
    const draft = openDraft();
    let firstPath: string | null = null;
    for (const handle of handles) {
      const entry = addWebEntry(draft, handle, `${IMPORTED_FILES}/${handle.name}`);
      if (entry && firstPath === null && draft.vids.includes(entry)) firstPath = entry.path;
    }
    draft.sort();
    publishDraft(draft);
    await saveLibrary();
    syncLibraryFlags();
    const first = firstPath === null ? undefined : appStore.vids.find((entry) => entry.path === firstPath);
    if (first) setActiveMedia(first);
  });
}
