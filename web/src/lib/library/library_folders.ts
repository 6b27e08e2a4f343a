// Adding and taking out folders and single files, in the desktop host through the native dialogs
// and the file-system plug-in, on the website through the directory picker or file inputs.
import { isDesktopHost, pickMediaFiles, pickMediaFolder } from '$lib/bridge/native_bridge';
import { appStore, setActiveMedia } from '$lib/store/app_store.svelte';
import type { LibraryFolder } from '$lib/store/types';
import { addNativeEntry, addWebEntry, type LibraryDraft } from './library_draft';
import { IMPORTED_FILES } from './library_blueprint';
import { firstSegment, isPathInside, lastSegment } from './library_paths';
import {
  libraryQueue,
  openDraft,
  publishDraft,
  publishDraftChanges,
  saveLibrary,
  sameFolderName,
  setHiddenPaths,
  syncLibraryFlags
} from './library_state';
import { rescanNow } from './library_rescan';
import { scanNativeFolder } from './native_scan';
import { afterNextFrame, createScanPacer } from './scan_pacer';
import { canUseDirectoryPicker, pickThroughFileInput, relativePathOf, selectionFolderName } from './web_scan';
import { FILE_INPUT_ACCEPT } from './media_kinds';

export const LOCAL_MEDIA = 'Local Media';

/** Whether a library path belongs to a folder: inside it, or its first segment is the name. */
export function belongsTo(path: string, folder: string): boolean {
  return isPathInside(path, folder) || firstSegment(path) === folder;
}

/**
 * Takes a folder's entries, its hidden paths and every folder of the same (normalised) name
 * out, before the folder is added again.
 */
export function forgetFolder(name: string): void {
  const draft = openDraft();
  draft.retain((entry) => !belongsTo(entry.path, name));
  publishDraft(draft);
  const hidden = appStore.deletedMedia.filter((path) => !belongsTo(path, name));
  if (hidden.length !== appStore.deletedMedia.length) setHiddenPaths(hidden);
  appStore.dirs = appStore.dirs.filter((folder) => !sameFolderName(folder.name, name));
}

async function finishAdd(draft: LibraryDraft): Promise<void> {
  draft.sort();
  publishDraft(draft);
  await afterNextFrame();
  await saveLibrary();
  syncLibraryFlags();
}

/** Adds the desktop folder `path` and every media file below it (shown while the walk runs). */
export async function addNativeFolder(path: string): Promise<void> {
  await libraryQueue.run(async () => {
    forgetFolder(lastSegment(path));
    forgetFolder(path);
    const draft = openDraft();
    appStore.dirs = [
      ...appStore.dirs,
      { name: path, isFallback: false, isVirtual: false, requiresRelink: false, isNativePath: true }
    ];
    const pacer = createScanPacer(() => publishDraftChanges(draft));
    await scanNativeFolder(path, (file, name, size, lastModified) => {
      addNativeEntry(draft, file, name, size, lastModified);
      return pacer.step();
    });
    await finishAdd(draft);
  });
}

function appendFolder(folder: LibraryFolder): void {
  appStore.dirs = [...appStore.dirs, folder];
}

function errorName(error: unknown): string {
  return (error as { name?: unknown } | null)?.name === 'AbortError' ? 'AbortError' : '';
}

type DirectoryPicker = (options: { mode: 'read' | 'readwrite' }) => Promise<FileSystemDirectoryHandle>;

/** Asks for a folder and adds it. */
export async function addFolder(): Promise<void> {
  try {
    if (isDesktopHost()) {
      const path = await pickMediaFolder();
      if (path) await addNativeFolder(path);
      return;
    }
    if (canUseDirectoryPicker()) {
      const picker: DirectoryPicker = (options) =>
        (window as unknown as { showDirectoryPicker: DirectoryPicker }).showDirectoryPicker(options);
      try {
        let handle: FileSystemDirectoryHandle;
        try {
          handle = await picker({ mode: 'readwrite' });
        } catch (error) {
          if (errorName(error) === 'AbortError') return;
          handle = await picker({ mode: 'read' });
        }
        await libraryQueue.run(async () => {
          forgetFolder(handle.name);
          appendFolder({ name: handle.name, handle, isFallback: false, isVirtual: false, requiresRelink: false });
          await rescanNow();
          syncLibraryFlags();
        });
        return;
      } catch (error) {
        if (errorName(error) === 'AbortError') return;
        console.error('[Tavelo FS] Native directory picker failed:', error);
      }
    }
    await addInputFolder(await pickThroughFileInput({ directory: true }));
  } catch (error) {
    console.warn('[Tavelo FS] Adding a folder failed:', error);
  }
}

/** Adds the files of a directory-input selection as one input folder. */
export async function addInputFolder(files: File[]): Promise<void> {
  if (files.length === 0) return;
  const name = selectionFolderName(files);
  await libraryQueue.run(async () => {
    forgetFolder(name);
    const draft = openDraft();
    appendFolder({ name, isFallback: true, isVirtual: false, requiresRelink: false });
    const pacer = createScanPacer(() => publishDraftChanges(draft));
    for (const file of files) {
      addWebEntry(draft, file, relativePathOf(file));
      const waiting = pacer.step();
      if (waiting) await waiting;
    }
    await finishAdd(draft);
  });
}

/** Asks for single files and adds them; in the desktop host the first chosen medium plays. */
export async function addFiles(): Promise<void> {
  try {
    if (isDesktopHost()) {
      const paths = await pickMediaFiles();
      if (paths.length > 0) await addNativeFiles(paths);
      return;
    }
    const files = await pickThroughFileInput({ directory: false, accept: FILE_INPUT_ACCEPT });
    if (files.length === 0) return;
    await libraryQueue.run(async () => {
      if (!appStore.dirs.some((folder) => folder.name === IMPORTED_FILES)) {
        appendFolder({ name: IMPORTED_FILES, isFallback: true, isVirtual: true, requiresRelink: false });
      }
      const draft = openDraft();
      for (const file of files) addWebEntry(draft, file, `${IMPORTED_FILES}/${file.name}`);
      draft.sort();
      publishDraft(draft);
      await saveLibrary();
    });
  } catch (error) {
    console.warn('[Tavelo FS] Adding files failed:', error);
  }
}

/** Adds chosen desktop files under "Local Media" and plays the first of them in library order. */
export async function addNativeFiles(paths: string[]): Promise<void> {
  await libraryQueue.run(async () => {
    if (!appStore.dirs.some((folder) => folder.name === LOCAL_MEDIA)) {
      appendFolder({ name: LOCAL_MEDIA, isFallback: true, isVirtual: true, requiresRelink: false, isNativePath: true });
    }
    const draft = openDraft();
    for (const path of paths) addNativeEntry(draft, path, lastSegment(path));
    await finishAdd(draft);
    const chosen = new Set(paths);
    const first = appStore.vids.find((entry) => chosen.has(entry.path));
    if (first) setActiveMedia(first);
  });
}

/** Takes a folder and its entries out of the library; the disk and the hidden list stay. */
export async function removeFolder(name: string): Promise<void> {
  await libraryQueue.run(async () => {
    appStore.dirs = appStore.dirs.filter((folder) => !sameFolderName(folder.name, name));
    const draft = openDraft();
    draft.retain((entry) => !belongsTo(entry.path, name));
    publishDraft(draft);
    if (appStore.actVid && belongsTo(appStore.actVid.path, name)) setActiveMedia(null);
    appStore.reqSync = appStore.dirs.some((folder) => folder.requiresRelink);
    await saveLibrary();
  });
}
