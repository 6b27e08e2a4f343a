// Listing desktop folders through the file-system plug-in: folders recursively to depth 10,
// dot-names and "node_modules" skipped, each file's size and time from its status. One call
// (through the bridge) answers the entries of several folders with their status; several calls
// are in flight at once.
import { isDesktopHost, listNativeFolders, statNativeFile, type NativeFolderChild } from '$lib/bridge/native_bridge';

export const MAX_SCAN_DEPTH = 10;

export interface NativeRecord {
  name: string;
  path: string;
  isDirectory: boolean;
  size?: number;
  lastModified?: number;
}

function isSkippedName(name: string): boolean {
  return name.startsWith('.') || name === 'node_modules';
}

/** The child path: "/" joins when the folder path holds one, "\" otherwise. */
export function childPath(folder: string, name: string): string {
  const separator = folder.includes('/') ? '/' : '\\';
  return folder.replace(/[\\/]+$/, '') + separator + name;
}

function fileRecord(folder: string, entry: NativeFolderChild): NativeRecord {
  const record: NativeRecord = { name: entry.name, path: childPath(folder, entry.name), isDirectory: false };
  // Size and time stay unknown where the host could not read them; the file is still listed.
  if (typeof entry.size === 'number') record.size = entry.size;
  if (typeof entry.mtime === 'number') record.lastModified = entry.mtime;
  return record;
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
 * Lists `path` and the folders below it; the answer holds each folder's record followed by the
 * records below it, in listing order. Every record is also handed to `onRecord` as soon as it is
 * known (the caller adds files while the walk goes on). Up to eight listing calls are in flight.
 * A listing that fails is logged (by the bridge), contributes nothing and is handed to
 * `onFailed`; the rest of the walk goes on.
 */
export async function scanNativeFolder(
  path: string,
  depth = 0,
  limit = MAX_SCAN_DEPTH,
  onRecord?: (record: NativeRecord) => void | Promise<void>,
  onFailed?: (path: string) => void,
  lister: FolderLister = createFolderLister()
): Promise<NativeRecord[]> {
  if (!isDesktopHost() || depth > limit || typeof path !== 'string' || path === '') return [];
  const children = await lister.list(path);
  if (!children) {
    onFailed?.(path);
    return [];
  }
  const kept = children.filter((child) => !isSkippedName(child.name));
  const files = kept.filter((child) => !child.isDirectory).map((child) => fileRecord(path, child));
  for (const record of files) await onRecord?.(record);
  const folders = kept.filter((child) => child.isDirectory).map((child) => ({ name: child.name, path: childPath(path, child.name), isDirectory: true }));
  for (const record of folders) await onRecord?.(record);
  const below = await Promise.all(
    folders.map((folder) => scanNativeFolder(folder.path, depth + 1, limit, onRecord, onFailed, lister))
  );
  const records: NativeRecord[] = [];
  let nextFile = 0;
  let nextFolder = 0;
  for (const child of kept) {
    if (!child.isDirectory) {
      records.push(files[nextFile++]);
      continue;
    }
    records.push(folders[nextFolder]);
    for (const record of below[nextFolder++]) records.push(record);
  }
  return records;
}

/** True when the file-system plug-in can give the status of `path`. */
export async function nativePathExists(path: string): Promise<boolean> {
  return (await statNativeFile(path)) !== null;
}
