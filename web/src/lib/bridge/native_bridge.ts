// The page's road to the desktop host: the five native commands it uses (with a fallback through
// the file-system plug-in where one exists), the native dialogs and asset URLs. Outside the host
// every operation answers its neutral value at once. No operation throws.
import { concatBytes, toByteArray } from './byte_array';
import { isDesktopHost } from './desktop_host';
import { MEDIA_DIALOG_EXTENSIONS } from '$lib/media/media_extensions';

export { isDesktopHost } from './desktop_host';
export { toByteArray } from './byte_array';

/** Most bytes asked in one `read_file_range_native` call; also the text fallback's read. */
export const NATIVE_RANGE_CALL_BYTES = 16 * 1024 * 1024;
/** Chunk size of the plug-in fallback of range reads. */
export const FALLBACK_READ_CHUNK_BYTES = 2 * 1024 * 1024;

const LOG_PREFIX = '[Native Bridge]';

type ShellClient = typeof import('$lib/shell/shell_client');
let shellClient: Promise<ShellClient> | null = null;

/** The shell client, loaded on first use so the website never loads it. */
function shell(): Promise<ShellClient> {
  shellClient ??= import('$lib/shell/shell_client');
  return shellClient;
}

const warn = (message: string, ...rest: unknown[]) => console.warn(`${LOG_PREFIX} ${message}`, ...rest);

/** Whole byte counts as the host takes them, or null for values no file position can have. */
function byteCount(value: unknown): number | null {
  if (typeof value !== 'number' || Number.isNaN(value)) return null;
  const whole = Math.trunc(value);
  return Number.isSafeInteger(whole) ? whole : null;
}

export async function pickMediaFolder(): Promise<string | null> {
  if (!isDesktopHost()) return null;
  try {
    const answer = await (await shell()).openDialog({ directory: true, multiple: false, title: 'Pilih Folder Media' });
    if (typeof answer === 'string') return answer;
    if (Array.isArray(answer) && answer.length > 0 && typeof answer[0] === 'string') return answer[0];
    return null;
  } catch (error) {
    console.error(`${LOG_PREFIX} Failed to open folder dialog:`, error);
    return null;
  }
}

export async function pickMediaFiles(): Promise<string[]> {
  if (!isDesktopHost()) return [];
  try {
    const answer = await (await shell()).openDialog({
      directory: false,
      multiple: true,
      title: 'Pilih File Media',
      filters: [{ name: 'Video & Audio', extensions: [...MEDIA_DIALOG_EXTENSIONS] }]
    });
    if (typeof answer === 'string') return [answer];
    if (Array.isArray(answer)) return answer.filter((path): path is string => typeof path === 'string');
    return [];
  } catch (error) {
    console.error(`${LOG_PREFIX} Failed to open file dialog:`, error);
    return [];
  }
}

/** The subtitle-file dialog, opened in `folder` when given: the chosen path, or null. */
export async function pickSubtitleFile(extensions: readonly string[], folder?: string): Promise<string | null> {
  if (!isDesktopHost()) return null;
  try {
    const answer = await (await shell()).openDialog({
      directory: false,
      multiple: false,
      title: 'Pilih File Subtitle',
      filters: [{ name: 'Subtitle Files', extensions: [...extensions] }],
      ...(folder ? { defaultPath: folder } : {})
    });
    return typeof answer === 'string' && answer !== '' ? answer : null;
  } catch (error) {
    console.error(`${LOG_PREFIX} Failed to open subtitle dialog:`, error);
    return null;
  }
}

export interface NativeFolderChild {
  name: string;
  isDirectory: boolean;
  /** Size in bytes and modification time in milliseconds, absent where the host could not read them. */
  size?: number;
  mtime?: number;
}

/**
 * The children of each local folder of `paths` (at most 64) with each one's status, in one
 * plug-in call: per folder, in order, its children, or null when it cannot be listed (logged).
 */
export async function listNativeFolders(paths: string[]): Promise<Array<NativeFolderChild[] | null>> {
  if (!isDesktopHost()) return paths.map(() => null);
  let listings: Awaited<ReturnType<ShellClient['readDirsWithStatus']>>;
  try {
    listings = await (await shell()).readDirsWithStatus(paths);
  } catch (error) {
    for (const path of paths) warn(`Failed to scan directory ${path}:`, error);
    return paths.map(() => null);
  }
  return listings.map((children, at) => {
    if (!Array.isArray(children)) {
      warn(`Failed to scan directory ${paths[at]}:`, children);
      return null;
    }
    const kept: NativeFolderChild[] = [];
    for (const child of children) {
      if (typeof child?.name !== 'string' || child.name === '') continue;
      const entry: NativeFolderChild = { name: child.name, isDirectory: child.isDirectory === true };
      if (typeof child.size === 'number') entry.size = child.size;
      if (typeof child.mtime === 'number') entry.mtime = child.mtime;
      kept.push(entry);
    }
    return kept;
  });
}

export interface NativeFileStatus {
  size: number;
  /** Modification time in milliseconds, null when the file system keeps none. */
  mtime: number | null;
}

/** Size and modification time of a local file; null when it has no status (missing, unreadable). */
export async function statNativeFile(path: string): Promise<NativeFileStatus | null> {
  if (!isDesktopHost() || typeof path !== 'string' || path === '') return null;
  try {
    const info = await (await shell()).stat(path);
    if (typeof info?.size !== 'number') return null;
    return { size: info.size, mtime: typeof info.mtime === 'number' ? info.mtime : null };
  } catch {
    return null;
  }
}

/**
 * Reads at most `length` bytes at `offset` of a local file: native range reads of up to 16 MiB
 * each, else the file-system plug-in in 2 MiB reads. Only the bytes received are allocated, so
 * a length past the end of the file costs nothing.
 */
export async function readNativeFileRange(path: string, offset: number, length: number): Promise<Uint8Array> {
  if (!isDesktopHost()) return new Uint8Array(0);
  const start = byteCount(offset);
  const count = byteCount(length);
  if (typeof path !== 'string' || path === '' || start === null || count === null || start < 0 ||
      !Number.isSafeInteger(start + Math.max(count, 0))) {
    warn(`Invalid range read of "${path}": offset ${offset}, length ${length}`);
    return new Uint8Array(0);
  }
  if (count <= 0) return new Uint8Array(0);
  try {
    return await readThroughRangeCommand(path, start, count);
  } catch (error) {
    warn('read_file_range_native failed, trying plugin-fs fallback:', error);
  }
  try {
    return await readThroughFilePlugin(path, start, count);
  } catch (error) {
    warn(`Failed to read file range for ${path}:`, error);
    return new Uint8Array(0);
  }
}

async function readThroughRangeCommand(path: string, offset: number, length: number): Promise<Uint8Array> {
  const client = await shell();
  const parts: Uint8Array[] = [];
  let filled = 0;
  while (filled < length) {
    const chunk = Math.min(NATIVE_RANGE_CALL_BYTES, length - filled);
    const answer = toByteArray(
      await client.invoke('read_file_range_native', { path, offset: offset + filled, length: chunk })
    );
    if (answer.byteLength === 0) break;
    // A host answering more than asked must not make the result longer than the request.
    const part = answer.byteLength > chunk ? answer.subarray(0, chunk) : answer;
    parts.push(part);
    filled += part.byteLength;
    if (part.byteLength < chunk) break;
  }
  return concatBytes(parts, filled);
}

async function readThroughFilePlugin(path: string, offset: number, length: number): Promise<Uint8Array> {
  const client = await shell();
  const file = await client.open(path);
  try {
    if (offset > 0) await file.seek(offset, client.SeekMode.Start);
    const parts: Uint8Array[] = [];
    let filled = 0;
    while (filled < length) {
      const chunk = new Uint8Array(Math.min(FALLBACK_READ_CHUNK_BYTES, length - filled));
      const read = await file.read(chunk);
      if (!read || read <= 0) break;
      parts.push(read < chunk.byteLength ? chunk.subarray(0, read) : chunk);
      filled += read;
      if (read < chunk.byteLength) break;
    }
    return concatBytes(parts, filled);
  } finally {
    await file.close().catch(() => undefined);
  }
}

/** The text of a local file, or "" when every way of reading it failed. */
export async function readNativeTextFile(path: string): Promise<string> {
  if (!isDesktopHost() || typeof path !== 'string' || path === '') return '';
  try {
    const answer = await (await shell()).invoke('read_text_file_native', { path });
    if (typeof answer === 'string') return answer;
    throw new TypeError(`read_text_file_native answered ${typeof answer}, not text`);
  } catch (error) {
    warn('read_text_file_native failed, trying plugin-fs fallback:', error);
  }
  try {
    return await (await shell()).readTextFile(path);
  } catch (error) {
    warn('plugin-fs readTextFile failed, trying readNativeFileRange fallback:', error);
  }
  try {
    const bytes = await readNativeFileRange(path, 0, NATIVE_RANGE_CALL_BYTES);
    if (bytes.byteLength > 0) return new TextDecoder().decode(bytes);
  } catch {
    // Nothing left to try.
  }
  return '';
}

/** Deletes a local file: the native command first, then the file-system plug-in. */
export async function deleteNativeFile(path: string): Promise<boolean> {
  if (!isDesktopHost() || typeof path !== 'string' || path === '') return false;
  try {
    const answer = await (await shell()).invoke('delete_file_native', { path });
    if (answer === true) {
      console.info(`${LOG_PREFIX} Successfully deleted file via native command: ${path}`);
      return true;
    }
  } catch (error) {
    warn('Native delete failed, trying plugin-fs remove:', error);
  }
  try {
    await (await shell()).remove(path);
    console.info(`${LOG_PREFIX} Successfully deleted file via plugin-fs remove: ${path}`);
    return true;
  } catch (error) {
    console.error(`${LOG_PREFIX} Failed to delete file ${path}:`, error);
    return false;
  }
}

/** The asset-protocol URL of a local path for the video element; the path itself on failure. */
export async function toAssetUrl(path: string): Promise<string> {
  if (!isDesktopHost()) return path;
  try {
    return (await shell()).convertFileSrc(path);
  } catch {
    return path;
  }
}

export interface NativeGpuHardware {
  vendor: string;
  renderer: string;
  is_nvidia: boolean;
  is_rtx: boolean;
  driver_version: string;
  all_gpus: string[];
}

export async function getNativeGpuHardware(): Promise<NativeGpuHardware | null> {
  if (!isDesktopHost()) return null;
  try {
    return await (await shell()).invoke<NativeGpuHardware>('get_native_gpu_hardware');
  } catch (error) {
    warn('Failed to get native GPU hardware:', error);
    return null;
  }
}

export interface SeekResponsePayload {
  seek_epoch: number;
  lookahead_start: number;
  lookahead_length: number;
  lookbehind_start: number;
  lookbehind_length: number;
}

/**
 * Tells the host a seek is coming at `targetOffset` so it can warm the file around it. A target
 * or size that is not finite reaches the host as null, which it refuses as bad arguments.
 */
export async function dispatchInstantSeek(
  filePath: string,
  targetOffset: number,
  fileSize: number,
  windowBytes?: number
): Promise<SeekResponsePayload | null> {
  if (!isDesktopHost()) return null;
  const payload: Record<string, unknown> = {
    file_path: filePath,
    target_offset: Math.floor(targetOffset),
    file_size: Math.floor(fileSize)
  };
  if (windowBytes !== undefined) payload.prefetch_window_bytes = windowBytes;
  try {
    return await (await shell()).invoke<SeekResponsePayload>('dispatch_instant_seek', { payload });
  } catch (error) {
    warn('dispatchInstantSeek failed:', error);
    return null;
  }
}
