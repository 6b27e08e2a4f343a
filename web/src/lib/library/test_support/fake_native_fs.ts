// An in-memory desktop file system behind the shell client's dialog and fs calls, for the
// library's unit tests: folders and files by absolute path, failures switchable per path.
import { vi } from 'vitest';

interface FakeFile {
  size: number;
  mtime: number;
}

export const nativeFs = {
  folders: new Set<string>(),
  files: new Map<string, FakeFile>(),
  /** Paths whose listing fails (permission, vanished). */
  unreadable: new Set<string>(),
  /** The answer of the next folder or file dialogs. */
  dialogAnswers: [] as Array<string | string[] | null>,
  /** Resolved before each listing when set (to hold a scan in the middle). */
  listingGate: null as Promise<void> | null,
  deleted: [] as string[],
  refuseDelete: false
};

const parentOf = (path: string) => path.slice(0, path.lastIndexOf('/')) || '/';

function addParents(path: string): void {
  for (let parent = parentOf(path); parent !== '/' && !nativeFs.folders.has(parent); parent = parentOf(parent)) {
    nativeFs.folders.add(parent);
  }
}

export function resetNativeFs(): void {
  nativeFs.folders = new Set();
  nativeFs.files = new Map();
  nativeFs.unreadable = new Set();
  nativeFs.dialogAnswers = [];
  nativeFs.listingGate = null;
  nativeFs.deleted = [];
  nativeFs.refuseDelete = false;
}

/** Puts files (absolute paths) into the fake disk, with their folders. */
export function writeNativeFiles(paths: string[], size = 100): void {
  paths.forEach((path, index) => {
    nativeFs.files.set(path, { size: size + index, mtime: 1_700_000_000_000 + index });
    addParents(path);
  });
}

export function removeNativeFile(path: string): void {
  nativeFs.files.delete(path);
}

/** A folder `depth` levels below `root` holding one file, answered as the file's path. */
export function nestedFile(root: string, depth: number, name: string): string {
  const folders = Array.from({ length: depth }, (_, level) => `d${level + 1}`);
  return [root, ...folders, name].join('/');
}

export const fakeShellClient = {
  openDialog: vi.fn(async () => nativeFs.dialogAnswers.shift() ?? null),
  readDir: vi.fn(async (path: string) => {
    if (nativeFs.listingGate) await nativeFs.listingGate;
    if (nativeFs.unreadable.has(path) || !nativeFs.folders.has(path)) {
      throw new Error(`plugin:fs|read_dir failed (403): ${path}`);
    }
    const children: Array<{ name: string; isDirectory: boolean; isFile: boolean; isSymlink: boolean }> = [];
    for (const folder of nativeFs.folders) {
      if (parentOf(folder) === path) children.push({ name: folder.slice(path.length + 1), isDirectory: true, isFile: false, isSymlink: false });
    }
    for (const file of nativeFs.files.keys()) {
      if (parentOf(file) === path) children.push({ name: file.slice(path.length + 1), isDirectory: false, isFile: true, isSymlink: false });
    }
    return children;
  }),
  stat: vi.fn(async (path: string) => {
    const file = nativeFs.files.get(path);
    if (file) return { isFile: true, isDirectory: false, isSymlink: false, size: file.size, mtime: file.mtime, atime: null, birthtime: null };
    if (nativeFs.folders.has(path)) return { isFile: false, isDirectory: true, isSymlink: false, size: 0, mtime: null, atime: null, birthtime: null };
    throw new Error(`plugin:fs|stat failed (400): no such file ${path}`);
  }),
  readDirsWithStatus: vi.fn(async (paths: string[]) =>
    Promise.all(paths.map(async (path) => {
      try {
        const children = await fakeShellClient.readDir(path);
        return await Promise.all(children.map(async (child) => {
          const info = await fakeShellClient.stat(`${path}/${child.name}`).catch(() => null);
          return { ...child, size: info?.size ?? null, mtime: info?.mtime ?? null, atime: info?.atime ?? null, birthtime: info?.birthtime ?? null };
        }));
      } catch (error) {
        return error as Error;
      }
    }))
  ),
  invoke: vi.fn(async (command: string, args: { path?: string }) => {
    if (command !== 'delete_file_native') throw new Error(`unexpected command ${command}`);
    if (nativeFs.refuseDelete || !args.path || !nativeFs.files.has(args.path)) throw new Error('delete_file_native failed (400): refused');
    nativeFs.files.delete(args.path);
    nativeFs.deleted.push(args.path);
    return true;
  }),
  remove: vi.fn(async (path: string) => {
    throw new Error(`plugin:fs|remove failed (403): ${path}`);
  })
};
