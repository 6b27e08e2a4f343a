// Listing desktop folders through the file-system plug-in: folders recursively to depth 10,
// dot-names and "node_modules" skipped, each file's size and time from its status. One call
// (through the bridge) answers the entries of several folders with their status; several calls
// are in flight at once.
import { isDesktopHost, listNativeFolders, statNativeFile, type NativeFolderChild } from '$lib/bridge/native_bridge';

export const MAX_SCAN_DEPTH = 10;

/**
 * Takes each file a scan finds: its path, its name, and its size and modification time where the
 * host could read them. A promise it answers is waited for before the scan goes on (the
 * caller's pacing); most calls answer nothing, so the walk takes no turn per file.
 */
export type NativeFileVisitor = (
  path: string,
  name: string,
  size: number | undefined,
  lastModified: number | undefined
) => void | Promise<void>;

function isSkippedName(name: string): boolean {
  return name.startsWith('.') || name === 'node_modules';
}

/** What a child's name is appended to: the folder path and "/" when it holds one, "\" otherwise. */
function childPrefix(folder: string): string {
  const separator = folder.includes('/') ? '/' : '\\';
  return folder.replace(/[\\/]+$/, '') + separator;
}

/** Listing calls of one scan in flight at once: the host answers overlapping calls faster than one by one. */
const LISTINGS_IN_FLIGHT = 8;
/** Most folders one listing call carries: folders waiting for a call share one, so round trips do not bound the walk. */
const FOLDERS_PER_CALL = 16;

interface FolderLister {
  list(path: string): Promise<NativeFolderChild[] | null>;
}

/**
 * Lists the folders of one scan: up to eight calls in flight; the folders waiting meanwhile are
 * shared out over the free calls, the newest first (the walk goes deep before wide, so files show
 * early). The first calls carry one folder, and each answer doubles what a call may carry, so
 * the first files are not held up behind calls of many folders.
 */
function createFolderLister(): FolderLister {
  const waiting: Array<{ path: string; answer: (children: NativeFolderChild[] | null) => void }> = [];
  let inFlight = 0;
  let sendQueued = false;
  let mostPerCall = 1;
  const send = () => {
    sendQueued = false;
    while (inFlight < LISTINGS_IN_FLIGHT && waiting.length > 0) {
      const share = Math.min(mostPerCall, Math.ceil(waiting.length / (LISTINGS_IN_FLIGHT - inFlight)));
      const batch = waiting.splice(waiting.length - share).reverse();
      inFlight++;
      void listNativeFolders(batch.map((folder) => folder.path)).then((listings) => {
        inFlight--;
        mostPerCall = Math.min(FOLDERS_PER_CALL, mostPerCall * 2);
        batch.forEach((folder, at) => folder.answer(listings[at]));
        send();
      });
    }
  };
  return {
    list(path) {
      return new Promise((answer) => {
        waiting.push({ path, answer });
        // The sub-folders of one listing are asked for in one turn: they share the calls.
        if (!sendQueued) {
          sendQueued = true;
          queueMicrotask(send);
        }
      });
    }
  };
}

/**
 * Walks `path` and the folders below it, handing every file to `onFile` in listing order as
 * soon as its folder is listed (the caller adds files while the walk goes on), in one pass over
 * each listing. Up to eight listing calls are in flight. A listing that fails is logged (by the
 * bridge), contributes nothing and is handed to `onFailed`; the rest of the walk goes on.
 */
export async function scanNativeFolder(path: string, onFile: NativeFileVisitor, onFailed?: (path: string) => void): Promise<void> {
  if (!isDesktopHost() || typeof path !== 'string' || path === '') return;
  await walkFolder(path, 0, onFile, onFailed, createFolderLister());
}

async function walkFolder(
  path: string,
  depth: number,
  onFile: NativeFileVisitor,
  onFailed: ((path: string) => void) | undefined,
  lister: FolderLister
): Promise<void> {
  const children = await lister.list(path);
  if (!children) {
    onFailed?.(path);
    return;
  }
  const prefix = childPrefix(path);
  const folders: string[] = [];
  for (const child of children) {
    const name = child.name;
    if (isSkippedName(name)) continue;
    if (child.isDirectory) {
      if (depth < MAX_SCAN_DEPTH) folders.push(prefix + name);
      continue;
    }
    // Size and time stay unknown where the host could not read them; the file is still listed.
    const waiting = onFile(prefix + name, name, child.size, child.mtime);
    if (waiting) await waiting;
  }
  if (folders.length > 0) await Promise.all(folders.map((folder) => walkFolder(folder, depth + 1, onFile, onFailed, lister)));
}

/** True when the file-system plug-in can give the status of `path`. */
export async function nativePathExists(path: string): Promise<boolean> {
  return (await statNativeFile(path)) !== null;
}
