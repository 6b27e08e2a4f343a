// Listing desktop folders through the file-system plug-in: folders recursively to depth 10,
// dot-names and "node_modules" skipped, each file's size and time from its status (the status
// calls of one folder sent together).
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

async function fileRecord(client: ShellClient, folder: string, name: string): Promise<NativeRecord> {
  const record: NativeRecord = { name, path: childPath(folder, name), isDirectory: false };
  try {
    const info = await client.stat(record.path);
    if (typeof info?.size === 'number') record.size = info.size;
    if (typeof info?.mtime === 'number') record.lastModified = info.mtime;
  } catch {
    // Size and time stay unknown; the file is still listed.
  }
  return record;
}

/**
 * Lists `path` and the folders below it. Every record is also handed to `onRecord` as it is
 * found (the caller adds files while the walk goes on); a listing that fails is logged and
 * contributes what was gathered before it.
 */
export async function scanNativeFolder(
  path: string,
  depth = 0,
  limit = MAX_SCAN_DEPTH,
  onRecord?: (record: NativeRecord) => void | Promise<void>
): Promise<NativeRecord[]> {
  const records: NativeRecord[] = [];
  if (!isDesktopHost() || depth > limit || typeof path !== 'string' || path === '') return records;
  const client = await shell();
  const emit = async (record: NativeRecord) => {
    records.push(record);
    await onRecord?.(record);
  };
  try {
    const children = await client.readDir(path);
    if (!Array.isArray(children)) throw new TypeError('the listing is not a list');
    const kept = children.filter(
      (child) => typeof child?.name === 'string' && child.name !== '' && !isSkippedName(child.name)
    );
    // The files' status calls of one listing are sent together (each is a round trip to the
    // host); their records keep the listing's order.
    const files = await Promise.all(
      kept.filter((child) => !child.isDirectory).map((child) => fileRecord(client, path, child.name))
    );
    let nextFile = 0;
    for (const child of kept) {
      const full = childPath(path, child.name);
      if (child.isDirectory) {
        await emit({ name: child.name, path: full, isDirectory: true });
        const below = await scanNativeFolder(full, depth + 1, limit, onRecord);
        for (const record of below) records.push(record);
      } else {
        await emit(files[nextFile++]);
      }
    }
  } catch (error) {
    console.warn(`[Native Bridge] Failed to scan directory ${path}:`, error);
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
