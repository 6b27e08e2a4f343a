// The website's ways into the user's files: walking a picked folder's directory handle, the
// directory picker test, and file inputs for folders and single files.
import { MAX_SCAN_DEPTH } from './native_scan';

export type WebFileVisitor = (handle: FileSystemFileHandle, path: string) => void | Promise<void>;

type IterableDirectory = FileSystemDirectoryHandle & {
  entries(): AsyncIterableIterator<[string, FileSystemHandle]>;
};

/**
 * Walks a directory handle: every file goes to `visit` with its path (prefix + name) and into
 * `visited`; folders whose names begin with "." or are "node_modules" are skipped, and so is
 * everything below depth 10. A listing that fails is logged; what was visited stays.
 */
export async function scanDirectoryHandle(
  handle: FileSystemDirectoryHandle,
  prefix: string,
  depth: number,
  visit: WebFileVisitor,
  visited?: Set<string>
): Promise<void> {
  if (depth > MAX_SCAN_DEPTH) return;
  try {
    for await (const [name, child] of (handle as IterableDirectory).entries()) {
      const path = prefix + name;
      if (child.kind === 'file') {
        visited?.add(path);
        const waiting = visit(child as FileSystemFileHandle, path);
        if (waiting) await waiting;
      } else if (!name.startsWith('.') && name !== 'node_modules') {
        await scanDirectoryHandle(child as FileSystemDirectoryHandle, `${path}/`, depth + 1, visit, visited);
      }
    }
  } catch (error) {
    console.warn(`[Tavelo FS] Failed to scan sub-directory: ${prefix}`, error);
  }
}

/** A browser with the directory picker, in a secure context, on a page not loaded from file:. */
export function canUseDirectoryPicker(): boolean {
  return (
    typeof window !== 'undefined' &&
    typeof (window as Window & { showDirectoryPicker?: unknown }).showDirectoryPicker === 'function' &&
    window.isSecureContext === true &&
    window.location.protocol !== 'file:'
  );
}

/**
 * Opens a file input and answers the chosen files; an empty list when the user dismisses it.
 * `directory` selects a whole folder (the files then carry `webkitRelativePath`).
 */
export function pickThroughFileInput({ directory, accept }: { directory: boolean; accept?: string }): Promise<File[]> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    if (directory) {
      input.webkitdirectory = true;
      input.setAttribute('directory', '');
    }
    if (accept) input.accept = accept;
    input.style.display = 'none';
    let settled = false;
    const finish = (files: File[]) => {
      if (settled) return;
      settled = true;
      input.remove();
      resolve(files);
    };
    input.addEventListener('change', () => finish(Array.from(input.files ?? [])));
    input.addEventListener('cancel', () => finish([]));
    document.body.appendChild(input);
    input.click();
  });
}

/** The relative path a directory input gave a file, or its plain name. */
export function relativePathOf(file: File): string {
  const relative = (file as File & { webkitRelativePath?: string }).webkitRelativePath;
  return typeof relative === 'string' && relative !== '' ? relative : file.name;
}

/** The folder name of a directory-input selection: the first segment of the first relative path. */
export function selectionFolderName(files: File[]): string {
  const relative = (files[0] as File & { webkitRelativePath?: string } | undefined)?.webkitRelativePath ?? '';
  const first = relative.split('/')[0];
  return relative.includes('/') && first !== '' ? first : 'Local_Folder';
}

export type PermissionMode = 'read' | 'readwrite';

type PermissionHandle = FileSystemHandle & {
  queryPermission?: (descriptor: { mode: PermissionMode }) => Promise<PermissionState>;
  requestPermission?: (descriptor: { mode: PermissionMode }) => Promise<PermissionState>;
};

export function offersPermissionQueries(handle: unknown): boolean {
  return typeof (handle as PermissionHandle | null)?.queryPermission === 'function';
}

export function offersPermissionRequests(handle: unknown): boolean {
  return typeof (handle as PermissionHandle | null)?.requestPermission === 'function';
}

export async function queryPermission(handle: FileSystemHandle, mode: PermissionMode): Promise<PermissionState> {
  return (handle as PermissionHandle).queryPermission!({ mode });
}

export async function requestPermission(handle: FileSystemHandle, mode: PermissionMode): Promise<PermissionState> {
  return (handle as PermissionHandle).requestPermission!({ mode });
}

/** Queries "readwrite" and asks for it when not yet granted (needs a user gesture then). */
export async function ensureWritePermission(handle: FileSystemHandle): Promise<boolean> {
  if (!offersPermissionQueries(handle)) return true;
  let state = await queryPermission(handle, 'readwrite');
  if (state !== 'granted' && offersPermissionRequests(handle)) state = await requestPermission(handle, 'readwrite');
  return state === 'granted';
}
