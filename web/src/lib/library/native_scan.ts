// Listing desktop folders through the file-system plug-in: folders recursively to depth 10,
// dot-names and "node_modules" skipped, each file's size and time from its status. Calls
// overlap (a folder's status calls together, several folders at once): each is a round trip
// to the host, which answers overlapping calls faster.
import { isDesktopHost, listNativeFolder, statNativeFile } from '$lib/bridge/native_bridge';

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

async function fileRecord(folder: string, name: string): Promise<NativeRecord> {
  const record: NativeRecord = { name, path: childPath(folder, name), isDirectory: false };
  // Without a status the size and time stay unknown; the file is still listed.
  const info = await statNativeFile(record.path);
  if (info) record.size = info.size;
  if (typeof info?.mtime === 'number') record.lastModified = info.mtime;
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
  let kept: Array<{ name: string; isDirectory: boolean }>;
  let files: NativeRecord[];
  await slots.take();
  try {
    const children = await listNativeFolder(path);
    if (!children) {
      onFailed?.(path);
      return [];
    }
    kept = children.filter((child) => !isSkippedName(child.name));
    // The files' status calls of one listing are sent together (each is a round trip to the host).
    files = await Promise.all(kept.filter((child) => !child.isDirectory).map((child) => fileRecord(path, child.name)));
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
