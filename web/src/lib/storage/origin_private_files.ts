// Helpers for the origin-private file system (font attachments, downloaded subtitles).
// None of them throws: a failure answers the neutral value.
import { isBrowser } from '$lib/store/environment';

/** The origin-private root directory, or null when the engine has none or refuses it. */
export async function getOriginPrivateRoot(): Promise<FileSystemDirectoryHandle | null> {
  if (!isBrowser || typeof navigator === 'undefined' || typeof navigator.storage?.getDirectory !== 'function') {
    return null;
  }
  try {
    return await navigator.storage.getDirectory();
  } catch {
    return null;
  }
}

/**
 * Writes `data` as the whole content of the root-level file `name`, creating it when missing.
 * Answers false on any failure, including a name the file system refuses ("", "..", "a/b").
 */
export async function writeOriginPrivateFile(name: string, data: FileSystemWriteChunkType): Promise<boolean> {
  const root = await getOriginPrivateRoot();
  if (!root) return false;
  try {
    const handle = await root.getFileHandle(name, { create: true });
    const writable = await handle.createWritable();
    try {
      await writable.write(data);
    } catch (error) {
      await writable.abort().catch(() => undefined);
      throw error;
    }
    await writable.close();
    return true;
  } catch {
    return false;
  }
}

/** Removes every entry of the origin-private root recursively; each failure is ignored. */
export async function clearOriginPrivateFiles(): Promise<void> {
  const root = await getOriginPrivateRoot();
  if (!root) return;
  let names: string[];
  try {
    names = [];
    for await (const name of (root as FileSystemDirectoryHandle & { keys(): AsyncIterable<string> }).keys()) {
      names.push(name);
    }
  } catch {
    return;
  }
  for (const name of names) {
    try {
      await root.removeEntry(name, { recursive: true });
    } catch {
      // An entry that cannot be removed stays; the others are still removed.
    }
  }
}
