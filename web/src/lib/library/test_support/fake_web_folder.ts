// Directory handles over a list of relative file paths, for the website scans in unit tests.

type Permission = 'granted' | 'prompt' | 'denied';

export interface FakeDirectory {
  kind: 'directory';
  name: string;
  permission: Permission;
  removed: string[];
  entries(): AsyncIterableIterator<[string, unknown]>;
  queryPermission(): Promise<Permission>;
  requestPermission(): Promise<Permission>;
  getDirectoryHandle(name: string): Promise<FakeDirectory>;
  removeEntry(name: string): Promise<void>;
}

export function fakeFileHandle(name: string) {
  return { kind: 'file' as const, name, getFile: async () => new File(['x'], name) };
}

/** A folder named `name` holding `paths` (relative, "/"-separated). */
export function fakeDirectory(name: string, paths: string[], permission: Permission = 'granted'): FakeDirectory {
  const files: string[] = [];
  const folders = new Map<string, string[]>();
  for (const path of paths) {
    const slash = path.indexOf('/');
    if (slash < 0) files.push(path);
    else folders.set(path.slice(0, slash), [...(folders.get(path.slice(0, slash)) ?? []), path.slice(slash + 1)]);
  }
  const children = new Map<string, FakeDirectory>();
  for (const [folder, inside] of folders) children.set(folder, fakeDirectory(folder, inside, permission));
  const directory: FakeDirectory = {
    kind: 'directory',
    name,
    permission,
    removed: [],
    async *entries() {
      for (const file of files) yield [file, fakeFileHandle(file)];
      for (const [folder, child] of children) yield [folder, child];
    },
    queryPermission: async () => directory.permission,
    requestPermission: async () => directory.permission,
    async getDirectoryHandle(child: string) {
      const found = children.get(child);
      if (!found) throw new DOMException(`${child} not found`, 'NotFoundError');
      return found;
    },
    async removeEntry(file: string) {
      const at = files.indexOf(file);
      if (at < 0) throw new DOMException(`${file} not found`, 'NotFoundError');
      files.splice(at, 1);
      directory.removed.push(file);
    }
  };
  return directory;
}

/** A file as a directory input hands it over, with its relative path. */
export function inputFile(relativePath: string): File {
  const file = new File(['data'], relativePath.split('/').pop()!, { lastModified: 1000 });
  Object.defineProperty(file, 'webkitRelativePath', { value: relativePath });
  return file;
}
