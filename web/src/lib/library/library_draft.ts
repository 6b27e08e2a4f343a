// A working copy of `vids` and `subs` for one library operation: entries go in by path (an entry
// of the same path is replaced where it stands and keeps its `addedAt`), hidden paths are
// skipped, and the result is written back whole. Indexing by path keeps adds of large folders
// linear. Entries that others put into the lists meanwhile (a file dropped on the player) are
// taken over before the copy is written back, so a long scan never undoes them.
import { computeFileKey } from '$lib/history/watch_history_entry';
import type { MediaEntry } from '$lib/store/types';
import { mediaKindOf } from './media_kinds';
import { byPath } from './library_order';

export interface LibraryLists {
  vids: MediaEntry[];
  subs: MediaEntry[];
}

type ListName = keyof LibraryLists;

export class LibraryDraft {
  vids: MediaEntry[];
  subs: MediaEntry[];
  private readonly index: Record<ListName, Map<string, number>>;
  private readonly hidden: ReadonlySet<string>;
  private readonly opened: Record<ListName, Map<string, MediaEntry>>;

  constructor(lists: LibraryLists, hiddenPaths: Iterable<string>) {
    this.vids = lists.vids.slice();
    this.subs = lists.subs.slice();
    this.opened = {
      vids: new Map(this.vids.map((entry) => [entry.path, entry])),
      subs: new Map(this.subs.map((entry) => [entry.path, entry]))
    };
    this.hidden = new Set(hiddenPaths);
    this.index = { vids: indexByPath(this.vids), subs: indexByPath(this.subs) };
  }

  isHidden(path: string): boolean {
    return this.hidden.has(path);
  }

  get(path: string): MediaEntry | undefined {
    const at = this.index.vids.get(path);
    if (at !== undefined) return this.vids[at];
    const sub = this.index.subs.get(path);
    return sub === undefined ? undefined : this.subs[sub];
  }

  /** Puts an entry into its list; one of the same path is replaced and lends it its `addedAt`. */
  put(entry: MediaEntry, list: ListName): MediaEntry {
    const entries = this[list];
    const at = this.index[list].get(entry.path);
    if (at === undefined) {
      this.index[list].set(entry.path, entries.length);
      entries.push(entry);
      return entry;
    }
    entry.addedAt = entries[at].addedAt;
    entries[at] = entry;
    return entry;
  }

  /** Takes over entries added to or replaced in `current` since the draft was opened. */
  adoptOutsideChanges(current: LibraryLists): void {
    for (const list of ['vids', 'subs'] as const) {
      for (const entry of current[list]) {
        const before = this.opened[list].get(entry.path);
        if (before === entry) continue;
        if (before === undefined && this.index[list].has(entry.path)) continue;
        this.opened[list].set(entry.path, entry);
        const at = this.index[list].get(entry.path);
        if (at === undefined) {
          this.index[list].set(entry.path, this[list].length);
          this[list].push(entry);
        } else {
          this[list][at] = entry;
        }
      }
    }
  }

  /** Keeps only the entries for which `keep` holds, in both lists. */
  retain(keep: (entry: MediaEntry) => boolean): void {
    this.vids = this.vids.filter(keep);
    this.subs = this.subs.filter(keep);
    this.reindex();
  }

  /** Both lists in path order (stable). */
  sort(): void {
    const compare = byPath();
    this.vids.sort(compare);
    this.subs.sort(compare);
    this.reindex();
  }

  private reindex(): void {
    this.index.vids = indexByPath(this.vids);
    this.index.subs = indexByPath(this.subs);
  }
}

function indexByPath(entries: MediaEntry[]): Map<string, number> {
  const index = new Map<string, number>();
  entries.forEach((entry, at) => {
    if (!index.has(entry.path)) index.set(entry.path, at);
  });
  return index;
}

function isFileHandle(source: unknown): source is FileSystemFileHandle {
  return typeof source === 'object' && source !== null && (source as FileSystemHandle).kind === 'file' &&
    typeof (source as FileSystemFileHandle).getFile === 'function';
}

function isBrowserFile(source: unknown): source is File {
  return typeof File !== 'undefined' && source instanceof File;
}

/**
 * Adds a browser file or file handle under `path`; answers the entry, or null when the path is
 * hidden or the name is not a media or subtitle file.
 */
export function addWebEntry(
  draft: LibraryDraft,
  source: File | FileSystemFileHandle,
  path: string,
  now = Date.now()
): MediaEntry | null {
  const name = (source as { name?: unknown })?.name;
  if (typeof path !== 'string' || draft.isHidden(path)) return null;
  const kind = mediaKindOf(name);
  if (kind === null) return null;
  const file = isBrowserFile(source) ? source : null;
  const entry: MediaEntry = {
    fileHndl: isFileHandle(source) ? source : null,
    file,
    path,
    name: name as string,
    requiresRelink: false,
    isAudio: kind === 'audio',
    addedAt: now,
    fileKey: '',
    isNativePath: false
  };
  if (file) {
    entry.size = file.size;
    entry.lastModified = file.lastModified;
  }
  entry.fileKey = computeFileKey(entry);
  return draft.put(entry, kind === 'subtitle' ? 'subs' : 'vids');
}

/** Adds a native path; answers the entry, or null when hidden or not a media or subtitle file. */
export function addNativeEntry(
  draft: LibraryDraft,
  path: string,
  name: string,
  size?: number,
  lastModified?: number,
  now = Date.now()
): MediaEntry | null {
  if (typeof path !== 'string' || path === '' || draft.isHidden(path)) return null;
  const kind = mediaKindOf(name);
  if (kind === null) return null;
  const entry: MediaEntry = {
    fileHndl: null,
    file: null,
    path,
    name,
    requiresRelink: false,
    isAudio: kind === 'audio',
    addedAt: now,
    fileKey: '',
    isNativePath: true,
    nativePath: path
  };
  if (typeof size === 'number' && Number.isFinite(size)) entry.size = size;
  if (typeof lastModified === 'number' && Number.isFinite(lastModified)) entry.lastModified = lastModified;
  entry.fileKey = computeFileKey(entry);
  return draft.put(entry, kind === 'subtitle' ? 'subs' : 'vids');
}
