// The saved library: one record in IndexedDB (database "tavelo_db", store "library", key
// "tl_library_blueprint"), stored by structured cloning so directory handles survive a restart.
// Building the record and reading it back are pure; only `saveLibraryBlueprint` and
// `readLibraryBlueprint` touch the database.
import { createStore, get, set, type UseStore } from 'idb-keyval';
import { computeFileKey } from '$lib/history/watch_history_entry';
import { isBrowser } from '$lib/store/environment';
import type { LibraryFolder, MediaEntry } from '$lib/store/types';
import { hasNativeMarks } from './library_paths';
import { mediaKindOf } from './media_kinds';

export const BLUEPRINT_DATABASE = 'tavelo_db';
export const BLUEPRINT_STORE = 'library';
export const BLUEPRINT_KEY = 'tl_library_blueprint';
export const IMPORTED_FILES = 'Imported Files';

export interface SavedFolder {
  name: string;
  isFallback: boolean;
  isVirtual: boolean;
  handle: FileSystemDirectoryHandle | null;
  isNativePath: boolean;
}

export interface SavedFile {
  name: string;
  path: string;
  addedAt: number;
  isNativePath: boolean;
  size?: number;
  lastModified?: number;
}

export interface LibraryBlueprint {
  dirs: SavedFolder[];
  vids: SavedFile[];
  subs: Omit<SavedFile, 'size' | 'lastModified'>[];
}

interface LibraryContent {
  dirs: LibraryFolder[];
  vids: MediaEntry[];
  subs: MediaEntry[];
}

const isSaved = (entry: MediaEntry) => !entry.path.startsWith(`${IMPORTED_FILES}/`);

/** The record of the library: non-virtual folders, and files outside "Imported Files". */
export function buildBlueprint({ dirs, vids, subs }: LibraryContent): LibraryBlueprint {
  return {
    dirs: dirs
      .filter((folder) => !folder.isVirtual)
      .map((folder) => ({
        name: folder.name,
        isFallback: folder.isFallback === true,
        isVirtual: folder.isVirtual === true,
        handle: !folder.isFallback && folder.handle ? folder.handle : null,
        isNativePath: folder.isNativePath === true
      })),
    vids: vids.filter(isSaved).map((entry) => {
      const saved: SavedFile = {
        name: entry.name,
        path: entry.path,
        addedAt: entry.addedAt || 0,
        isNativePath: entry.isNativePath === true
      };
      if (typeof entry.size === 'number') saved.size = entry.size;
      if (typeof entry.lastModified === 'number') saved.lastModified = entry.lastModified;
      return saved;
    }),
    subs: subs.filter(isSaved).map((entry) => ({
      name: entry.name,
      path: entry.path,
      addedAt: entry.addedAt || 0,
      isNativePath: entry.isNativePath === true
    }))
  };
}

const record = (value: unknown): Record<string, unknown> =>
  value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const finite = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) ? value : undefined;

/**
 * Whether a saved folder or file is native: always in the desktop host; else by its saved flag;
 * only records saved without the flag (older ones) and without a handle fall back to the marks
 * of a native path, so a website folder named "Show: S1" stays a website folder.
 */
function savedAsNative(saved: Record<string, unknown>, path: string, desktop: boolean): boolean {
  if (desktop) return true;
  if (typeof saved.isNativePath === 'boolean') return saved.isNativePath;
  if (saved.handle) return false;
  return hasNativeMarks(path);
}

function isDirectoryHandle(value: unknown): value is FileSystemDirectoryHandle {
  return typeof value === 'object' && value !== null && (value as FileSystemHandle).kind === 'directory';
}

/**
 * The library lists a saved record stands for, before any permission is asked: browser folders
 * and files need relinking until a scan or a relink proves them readable. Null when the record
 * has no list of folders (no library, or data older than the folder list).
 */
export function readBlueprint(stored: unknown, desktop: boolean): LibraryContent | null {
  const saved = record(stored);
  if (!Array.isArray(saved.dirs)) return null;
  const dirs: LibraryFolder[] = [];
  for (const raw of saved.dirs) {
    const folder = record(raw);
    const name = text(folder.name);
    if (name === null || name === '') continue;
    const native = savedAsNative(folder, name, desktop);
    if (isDirectoryHandle(folder.handle) && !desktop) {
      dirs.push({ name, handle: folder.handle, isFallback: false, isVirtual: false, requiresRelink: false, isNativePath: native });
    } else {
      dirs.push({
        name,
        isFallback: native ? false : folder.isFallback === true,
        isVirtual: folder.isVirtual === true,
        requiresRelink: !native,
        isNativePath: native
      });
    }
  }
  const files = (list: unknown, subtitles: boolean): MediaEntry[] => {
    const entries: MediaEntry[] = [];
    if (!Array.isArray(list)) return entries;
    for (const raw of list) {
      const file = record(raw);
      const name = text(file.name);
      const path = text(file.path);
      if (name === null || path === null || path === '') continue;
      const kind = mediaKindOf(name);
      if (kind === null || (kind === 'subtitle') !== subtitles) continue;
      const native = savedAsNative(file, path, desktop);
      const entry: MediaEntry = {
        fileHndl: null,
        file: null,
        path,
        name,
        requiresRelink: !native,
        isAudio: kind === 'audio',
        addedAt: finite(file.addedAt) ?? 0,
        fileKey: '',
        isNativePath: native
      };
      if (native) entry.nativePath = path;
      if (!subtitles) {
        const size = finite(file.size);
        const lastModified = finite(file.lastModified);
        if (size !== undefined) entry.size = size;
        if (lastModified !== undefined) entry.lastModified = lastModified;
        entry.fileKey = computeFileKey(entry);
      }
      entries.push(entry);
    }
    return entries;
  };
  return { dirs, vids: files(saved.vids, false), subs: files(saved.subs, true) };
}

let database: UseStore | null = null;
let databaseFailed = false;

/** The key-value store, opened on first use; the same instance serves every later call. */
function blueprintStore(): UseStore | undefined {
  if (!database && !databaseFailed) {
    try {
      database = createStore(BLUEPRINT_DATABASE, BLUEPRINT_STORE);
    } catch {
      databaseFailed = true;
    }
  }
  return database ?? undefined;
}

export async function saveLibraryBlueprint(content: LibraryContent): Promise<void> {
  if (!isBrowser) return;
  try {
    await set(BLUEPRINT_KEY, buildBlueprint(content), blueprintStore());
  } catch (error) {
    console.warn('[Tavelo FS] Failed to persist blueprint:', error);
  }
}

/** Longest wait for the record: a database blocked by another tab must not hold the library queue. */
export const BLUEPRINT_READ_LIMIT_MS = 10_000;

export async function readLibraryBlueprint(limitMs = BLUEPRINT_READ_LIMIT_MS): Promise<unknown> {
  if (!isBrowser) return undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`the library record did not open within ${limitMs} ms`)), limitMs);
  });
  try {
    return await Promise.race([get(BLUEPRINT_KEY, blueprintStore()), limit]);
  } finally {
    clearTimeout(timer);
  }
}
