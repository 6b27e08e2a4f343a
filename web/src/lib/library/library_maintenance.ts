// Renewing access to folders the page can no longer read, hiding files and deleting them from
// the disk (desktop host: the native deletion; website: File System Access handles).
import { deleteNativeFile, isDesktopHost } from '$lib/bridge/native_bridge';
import { computeFileKey } from '$lib/history/watch_history_entry';
import { appStore, setActiveMedia } from '$lib/store/app_store.svelte';
import { persistence } from '$lib/store/persistence';
import type { MediaEntry } from '$lib/store/types';
import { addNativeEntry, addWebEntry } from './library_draft';
import { firstSegment, hasNativeMarks, pathSegments } from './library_paths';
import { rescanNow } from './library_rescan';
import {
  libraryEntry,
  libraryQueue,
  openDraft,
  publishDraft,
  saveLibrary,
  setHiddenPaths,
  syncLibraryFlags
} from './library_state';
import { scanNativeFolder } from './native_scan';
import {
  ensureWritePermission,
  offersPermissionRequests,
  pickThroughFileInput,
  relativePathOf,
  requestPermission,
  selectionFolderName
} from './web_scan';

export const DESKTOP_SHELL_NAME = 'Tavelo Shell';
export const DELETE_ERRORS = {
  native: `Gagal menghapus file via ${DESKTOP_SHELL_NAME} Native FS`,
  writeRefused: 'Izin menulis (readwrite) ditolak oleh pengguna.',
  removalFailed: 'Gagal menghapus file dari disk.',
  noHandle: 'Handle penyimpanan tidak ditemukan untuk file ini.'
} as const;
/** What the sidebar shows when a permanent deletion failed without a text of its own. */
export const DELETE_FAILED_TEXT = 'Gagal menghapus file fisik dari disk. Pastikan izin menulis (readwrite) diberikan.';
/** Time the player gets to let go of a file before it is deleted. */
export const RELEASE_WAIT_MS = 60;

export interface DeleteResult {
  success: boolean;
  error?: string;
}

export interface RemoveResult extends DeleteResult {
  permanent: boolean;
}

/** Reads the desktop folders again and adds new files; nothing is dropped and nothing waits for relinking. */
async function relinkNativeFolders(): Promise<boolean> {
  await libraryQueue.run(async () => {
    const draft = openDraft();
    for (const folder of appStore.dirs) {
      if (folder.isVirtual || !(folder.isNativePath || hasNativeMarks(folder.name))) continue;
      folder.requiresRelink = false;
      await scanNativeFolder(folder.name, (path, name, size, lastModified) => {
        addNativeEntry(draft, path, name, size, lastModified);
      });
    }
    draft.sort();
    for (const entry of draft.vids) if (entry.requiresRelink) draft.update(entry.path, { requiresRelink: false });
    publishDraft(draft);
    await saveLibrary();
    syncLibraryFlags();
  });
  return true;
}

/** Asks the lapsed picked folders for access again; true when every one was granted. */
async function renewFolderPermissions(): Promise<boolean | null> {
  const candidates = appStore.dirs.filter(
    (folder) => folder.handle && !folder.isFallback && !folder.isVirtual && (folder.requiresRelink || appStore.reqSync)
  );
  if (candidates.length === 0) return null;
  let allGranted = true;
  for (const folder of candidates) {
    const handle = folder.handle!;
    if (!offersPermissionRequests(handle)) continue;
    try {
      let state: PermissionState;
      try {
        state = await requestPermission(handle, 'readwrite');
      } catch {
        state = await requestPermission(handle, 'read');
      }
      if (state === 'granted') folder.requiresRelink = false;
      else allGranted = false;
    } catch {
      allGranted = false;
    }
  }
  await libraryQueue.run(async () => {
    await rescanNow();
    syncLibraryFlags();
  });
  return allGranted && !appStore.dirs.some((folder) => folder.requiresRelink);
}

/** Takes a re-picked folder's files through the directory input; false when nothing was chosen. */
async function relinkThroughInput(): Promise<boolean> {
  const files = await pickThroughFileInput({ directory: true });
  if (files.length === 0) return false;
  const top = selectionFolderName(files);
  await libraryQueue.run(async () => {
    const pending = appStore.dirs.filter((folder) => !folder.isVirtual && (folder.isFallback || folder.requiresRelink));
    const target =
      appStore.dirs.find((folder) => !folder.isVirtual && folder.name === top) ?? (pending.length === 1 ? pending[0] : undefined);
    const formerName = target?.name ?? top;
    if (target) {
      target.requiresRelink = false;
      target.isFallback = true;
      target.name = top;
      delete target.handle;
    } else {
      appStore.dirs = [...appStore.dirs, { name: top, isFallback: true, isVirtual: false, requiresRelink: false }];
    }
    const draft = openDraft();
    const chosen = new Set<string>();
    for (const file of files) {
      const path = relativePathOf(file);
      chosen.add(path);
      addWebEntry(draft, file, path);
    }
    draft.retain((entry) => {
      const folder = firstSegment(entry.path);
      return (folder !== top && folder !== formerName) || chosen.has(entry.path);
    });
    draft.sort();
    publishDraft(draft);
    await saveLibrary();
    syncLibraryFlags();
  });
  return true;
}

/** Renews access to the folders that need it; true when nothing is left to relink. */
export async function relinkLibrary(): Promise<boolean> {
  try {
    if (isDesktopHost()) return await relinkNativeFolders();
    const granted = await renewFolderPermissions();
    if (granted === true) return true;
    const pending = appStore.dirs.some((folder) => folder.isFallback || folder.requiresRelink);
    if (!pending) {
      syncLibraryFlags();
      return true;
    }
    return await relinkThroughInput();
  } catch (error) {
    console.warn('[Tavelo FS] Relinking the library failed:', error);
    return false;
  }
}

type RemovableHandle = FileSystemFileHandle & { remove?: () => Promise<void> };

function messageOf(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message !== '' ? message : DELETE_ERRORS.removalFailed;
}

/** Whether the deletion goes through the host: in the desktop host, or for a native entry. */
function deletesNatively(path: string, entry: MediaEntry | null | undefined): boolean {
  if (isDesktopHost()) return true;
  if (entry) return entry.isNativePath === true;
  return hasNativeMarks(path);
}

/** Deletes one library file from the disk. */
export async function deleteMediaFile(path: string, entry?: MediaEntry | null): Promise<DeleteResult> {
  if (deletesNatively(path, entry)) {
    return (await deleteNativeFile(path)) ? { success: true } : { success: false, error: DELETE_ERRORS.native };
  }
  const fileHandle = entry?.fileHndl as RemovableHandle | null | undefined;
  if (fileHandle && typeof fileHandle.remove === 'function') {
    try {
      if (await ensureWritePermission(fileHandle)) {
        await fileHandle.remove();
        return { success: true };
      }
    } catch (error) {
      console.warn(`[Tavelo FS] Direct fileHndl.remove() failed for ${path}, attempting parent directory removal:`, error);
    }
  }
  const segments = pathSegments(path);
  const folder = segments.length > 0 ? appStore.dirs.find((candidate) => candidate.name === segments[0] && candidate.handle) : undefined;
  if (!folder?.handle) return { success: false, error: DELETE_ERRORS.noHandle };
  try {
    if (!(await ensureWritePermission(folder.handle))) return { success: false, error: DELETE_ERRORS.writeRefused };
    let directory = folder.handle;
    for (const name of segments.slice(1, -1)) directory = await directory.getDirectoryHandle(name);
    await directory.removeEntry(segments[segments.length - 1]);
    return { success: true };
  } catch (error) {
    console.warn(`[Tavelo FS] Failed to removeEntry for ${path}:`, error);
    return { success: false, error: messageOf(error) };
  }
}

/** Hides one library file, and with `permanent` deletes it from the disk first. */
export async function removeMedia(path: string, permanent = false): Promise<RemoveResult> {
  try {
    if (appStore.actVid?.path === path) {
      setActiveMedia(null);
      await new Promise((resolve) => setTimeout(resolve, RELEASE_WAIT_MS));
    }
    const entry = libraryEntry(path) ?? null;
    if (permanent) {
      const deleted = await deleteMediaFile(path, entry);
      if (!deleted.success) {
        console.warn(`[Tavelo FS] Permanent physical delete failed for ${path}:`, deleted.error);
        return { success: false, permanent: true, error: deleted.error };
      }
    }
    await libraryQueue.run(async () => {
      const draft = openDraft();
      draft.retain((candidate) => candidate.path !== path);
      publishDraft(draft);
      const key = entry ? computeFileKey(entry) : '';
      const history = appStore.watchHistory.filter(
        (record) => !((key !== '' && record.fileKey === key) || record.path === path)
      );
      if (history.length !== appStore.watchHistory.length) {
        appStore.watchHistory = history;
        persistence.set('tl_history', history);
      }
      if (!appStore.deletedMedia.includes(path)) setHiddenPaths([...appStore.deletedMedia, path]);
      await saveLibrary();
      syncLibraryFlags();
    });
    return { success: true, permanent };
  } catch (error) {
    console.warn(`[Tavelo FS] Removing ${path} failed:`, error);
    return { success: false, permanent, error: messageOf(error) };
  }
}
