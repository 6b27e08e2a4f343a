// Listing desktop folders through the file-system plug-in: folders recursively to depth 10,
// dot-names and "node_modules" skipped, each file's size and time from its status. One call per
// folder answers its entries with their status; several folders are listed at once.
import { isDesktopHost } from '$lib/bridge/desktop_host';

export const MAX_SCAN_DEPTH = 10;

export interface NativeRecord {
  name: string;
  path: string;
  isDirectory: boolean;
  size?: number;
  lastModified?: number;
}

type ShellClient = typeof import('$lib/shell/shell_client');
let shellClient: Promise<ShellClient> | null = null;

function shell(): Promise<ShellClient> {
  shellClient ??= import('$lib/shell/shell_client');
  return shellClient;
}

function isSkippedName(name: string): boolean {
  return name.startsWith('.') || name === 'node_modules';
}

/** The child path: "/" joins when the folder path holds one, "\" otherwise. */
export function childPath(folder: string, name: string): string {
  const separator = folder.includes('/') ? '/' : '\\';
  return folder.replace(/[\\/]+$/, '') + separator + name;
}

function fileRecord(folder: string, entry: { name: string; size?: unknown; mtime?: unknown }): NativeRecord {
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
 * A listing that fails is logged and contributes nothing; the rest of the walk goes on.
 */
export async function scanNativeFolder(
  path: string,
  depth = 0,
  limit = MAX_SCAN_DEPTH,
  onRecord?: (record: NativeRecord) => void | Promise<void>,
  slots: Slots = createSlots(LISTINGS_IN_FLIGHT)
): Promise<NativeRecord[]> {
  if (!isDesktopHost() || depth > limit || typeof path !== 'string' || path === '') return [];
  const client = await shell();
  let kept: Array<{ name: string; isDirectory: boolean }>;
  let files: NativeRecord[];
  await slots.take();
  try {
    const children = await client.readDirWithStatus(path);
    if (!Array.isArray(children)) throw new TypeError('the listing is not a list');
    kept = children.filter((child) => typeof child?.name === 'string' && child.name !== '' && !isSkippedName(child.name));
    files = kept.filter((child) => !child.isDirectory).map((child) => fileRecord(path, child));
  } catch (error) {
    console.warn(`[Native Bridge] Failed to scan directory ${path}:`, error);
    return [];
  } finally {
    slots.give();
  }
  for (const record of files) await onRecord?.(record);
  const folders = kept.filter((child) => child.isDirectory).map((child) => ({ name: child.name, path: childPath(path, child.name), isDirectory: true }));
  for (const record of folders) await onRecord?.(record);
  const below = await Promise.all(folders.map((folder) => scanNativeFolder(folder.path, depth + 1, limit, onRecord, slots)));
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
  if (!isDesktopHost() || typeof path !== 'string' || path === '') return false;
  try {
    await (await shell()).stat(path);
    return true;
  } catch {
    return false;
  }
}
