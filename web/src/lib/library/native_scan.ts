// Listing desktop folders through the file-system plug-in: folders recursively to depth 10,
// dot-names and "node_modules" skipped, each file's size and time from its status. One call per
// folder (through the bridge) answers its entries with their status; several folders are listed
// at once.
import { isDesktopHost, listNativeFolder, statNativeFile, type NativeFolderChild } from '$lib/bridge/native_bridge';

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

/** Folders listed at once by one scan: the host answers overlapping calls faster than one by one. */
const LISTINGS_IN_FLIGHT = 8;

interface Slots {
  take(): Promise<void>;
  give(): void;
}

function createSlots(count: number): Slots {
  let free = count;
  const waiting: Array<() => void> = [];
  return {
    async take() {
      if (free > 0) free--;
      else await new Promise<void>((resolve) => waiting.push(resolve));
    },
    give() {
      // The newest waiter first: the walk goes deep before wide, so files show early.
      const next = waiting.pop();
      if (next) next();
      else free++;
    }
  };
}

/**
 * Lists `path` and the folders below it; the answer holds each folder's record followed by the
 * records below it, in listing order. Every record is also handed to `onRecord` as soon as it is
 * known (the caller adds files while the walk goes on). Up to eight folders are listed at once.
 * A listing that fails is logged (by the bridge), contributes nothing and is handed to
 * `onFailed`; the rest of the walk goes on.
 */
export async function scanNativeFolder(
  path: string,
  depth = 0,
  limit = MAX_SCAN_DEPTH,
  onRecord?: (record: NativeRecord) => void | Promise<void>,
  onFailed?: (path: string) => void,
  slots: Slots = createSlots(LISTINGS_IN_FLIGHT)
): Promise<NativeRecord[]> {
  if (!isDesktopHost() || depth > limit || typeof path !== 'string' || path === '') return [];
  let kept: NativeFolderChild[];
  let files: NativeRecord[];
  await slots.take();
  try {
    const children = await listNativeFolder(path);
    if (!children) {
      onFailed?.(path);
      return [];
    }
    kept = children.filter((child) => !isSkippedName(child.name));
    files = kept.filter((child) => !child.isDirectory).map((child) => fileRecord(path, child));
  } finally {
    slots.give();
  }
  for (const record of files) await onRecord?.(record);
  const folders = kept.filter((child) => child.isDirectory).map((child) => ({ name: child.name, path: childPath(path, child.name), isDirectory: true }));
  for (const record of folders) await onRecord?.(record);
  const below = await Promise.all(
    folders.map((folder) => scanNativeFolder(folder.path, depth + 1, limit, onRecord, onFailed, slots))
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
