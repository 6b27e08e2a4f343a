// The file a load plays: the proxy file over a local path (desktop host), the file picked or
// dropped in the page, or the file behind a file handle (with its read permission asked again),
// and on the website the reconnect of an entry whose folder lost its permission. The player
// keeps the answer for the life of the load, whatever the library later does to its entries.
import { createNativeFileProxy } from '$lib/bridge/native_file_proxy';
import { statNativeFile, toAssetUrl } from '$lib/bridge/native_bridge';
import { computeFileKey } from '$lib/history/watch_progress';
import { rescanLibrary } from '$lib/library/media_library';
import { requestPermission, offersPermissionRequests } from '$lib/library/web_scan';
import { appStore } from '$lib/store/app_store.svelte';
import type { MediaEntry } from '$lib/store/types';

const LOG = '[Tavelo Player]';

/** The file of one load. */
export interface LoadedFile {
  /** The library path the file was obtained for. */
  path: string;
  file: File;
  /** The asset-protocol URL of a local path (desktop host), else null. */
  sourceUrl: string | null;
  /** True when no file could be had and `file` is an empty stand-in (a vanished local file). */
  missing: boolean;
}

/** Proxy files made by the player for local paths (told apart from files held in memory). */
const nativeProxies = new WeakSet<File>();

const typeOf = (entry: MediaEntry) => (entry.isAudio ? 'audio/mpeg' : 'video/mp4');

function emptyFile(entry: MediaEntry): File {
  return new File([], entry.name, { type: typeOf(entry), lastModified: entry.lastModified ?? Date.now() });
}

/** The proxy file of a local path; null when its size cannot be had or the proxy fails. */
async function nativeFile(entry: MediaEntry): Promise<File | null> {
  try {
    let size = entry.size;
    let time = entry.lastModified;
    if (size === undefined) {
      const info = await statNativeFile(entry.path);
      if (!info) {
        console.warn(`${LOG} No file status for ${entry.path}`);
        return null;
      }
      size = info.size;
      time = info.mtime ?? Date.now();
      entry.size = size;
      entry.lastModified = time;
    }
    const proxy = createNativeFileProxy(entry.path, entry.name, size, time ?? Date.now(), typeOf(entry));
    nativeProxies.add(proxy);
    return proxy;
  } catch (error) {
    console.warn(`${LOG} Native file proxy failed for ${entry.path}:`, error);
    return null;
  }
}

type PermissionState = 'granted' | 'denied' | 'prompt';

async function fileFromHandle(handle: FileSystemFileHandle, current: () => boolean): Promise<File | null> {
  try {
    return await handle.getFile();
  } catch {
    if (!current()) return null;
  }
  try {
    if (!offersPermissionRequests(handle)) return null;
    const state: PermissionState = await requestPermission(handle, 'read');
    if (!current() || state !== 'granted') return null;
    return await handle.getFile();
  } catch {
    return null;
  }
}

/**
 * The file of `entry`; null when it cannot be reached (the entry is then marked for relinking)
 * or the load became stale. `kept` is the file an earlier run of the same load obtained for the
 * same path (the escalation and the engine switch reload with it).
 */
export async function acquireFile(
  entry: MediaEntry,
  current: () => boolean,
  kept: LoadedFile | null = null
): Promise<LoadedFile | null> {
  let file: File | null = kept && kept.path === entry.path && !kept.missing ? kept.file : entry.file;
  let sourceUrl: string | null = null;
  let missing = false;
  // A file held in memory (dropped or picked in the page) has no path on disk: it plays through
  // an object URL even where every entry counts as native (the desktop host).
  const inMemory = file !== null && file.size > 0 && !nativeProxies.has(file);
  if (entry.isNativePath && !inMemory) {
    try {
      sourceUrl = await toAssetUrl(entry.path);
    } catch (error) {
      console.warn(`${LOG} Asset URL conversion failed:`, error);
    }
    if (!current()) return null;
    if (!file || file.size === 0) {
      file = await nativeFile(entry);
      if (!current()) return null;
      if (!file) {
        file = emptyFile(entry);
        missing = true;
      }
      entry.file = file;
    }
  }
  if (!file && entry.fileHndl) {
    file = await fileFromHandle(entry.fileHndl, current);
    if (!current() || !file) return markForRelink(entry);
  }
  if (!file) {
    if (!entry.isNativePath) return markForRelink(entry);
    file = emptyFile(entry);
    missing = true;
  }
  if (entry.size === undefined) entry.size = file.size;
  if (entry.lastModified === undefined) entry.lastModified = file.lastModified;
  if (!entry.fileKey || entry.fileKey === entry.path) {
    entry.fileKey = computeFileKey({ path: entry.path, size: entry.size, lastModified: entry.lastModified });
  }
  return { path: entry.path, file, sourceUrl, missing };
}

function markForRelink(entry: MediaEntry): null {
  entry.requiresRelink = true;
  // The lists are raw state: a new list lets the sidebar show the entry's mark.
  appStore.vids = appStore.vids.slice();
  return null;
}

/**
 * Whether the file of a load can still be read: a stand-in never can, a file that is empty
 * (really empty) can, and any other must answer its first byte. A file handle's file whose file
 * was deleted throws; a proxy over a deleted local file answers nothing.
 */
export async function isLoadedFileReadable(loaded: LoadedFile | null): Promise<boolean> {
  if (!loaded || loaded.missing) return false;
  if (loaded.file.size === 0) return true;
  try {
    return (await loaded.file.slice(0, 1).arrayBuffer()).byteLength === 1;
  } catch {
    return false;
  }
}

/**
 * Website: asks the folder of a lapsed entry for permission again; answers the rescanned entry
 * when access came back, else null.
 */
export async function reconnectEntry(entry: MediaEntry): Promise<MediaEntry | null> {
  try {
    const first = entry.path.split('/')[0];
    const folder = appStore.dirs.find((dir) => dir.handle && (dir.name === first || entry.path.startsWith(dir.name)));
    if (!folder?.handle || !offersPermissionRequests(folder.handle)) return null;
    let state = await requestPermission(folder.handle, 'readwrite');
    if (state !== 'granted') state = await requestPermission(folder.handle, 'read');
    if (state !== 'granted') return null;
    folder.requiresRelink = false;
    await rescanLibrary();
    const rescanned = appStore.vids.find((vid) => vid.path === entry.path);
    return rescanned && !rescanned.requiresRelink ? rescanned : null;
  } catch {
    // Permission prompts may refuse or throw: the reconnect panel follows.
    return null;
  }
}
