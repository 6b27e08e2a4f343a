// A working copy of `vids` and `subs` for one library operation: entries go in by path (an entry
// of the same path is replaced where it stands and keeps its `addedAt`), hidden paths are
// skipped, and the result is written back whole. Indexing by path keeps adds of large folders
// linear. Entries that others put into the lists meanwhile (a file dropped on the player) are
// taken over before the copy is written back, so a long scan never undoes them.
import { computeFileKey } from '$lib/history/watch_history_entry';
import type { MediaEntry } from '$lib/store/types';
import { mediaKindOf } from './media_kinds';
import { createLibraryCollator } from './library_order';
import { forEachInSlices } from './scan_pacer';

export interface LibraryLists {
  vids: MediaEntry[];
  subs: MediaEntry[];
}

type ListName = keyof LibraryLists;

/** A draft's lists with their paths and index, for a later draft of the same lists. */
export type DraftIndex = Record<ListName, IndexedList>;

export class LibraryDraft {
  vids: MediaEntry[];
  subs: MediaEntry[];
  // Each entry's path, beside it, read once when the draft opens: the passes of one operation
  // visit many thousand entries each.
  private paths: Record<ListName, string[]>;
  private readonly index: Record<ListName, Map<string, number>>;
  private readonly hidden: ReadonlySet<string>;
  private readonly opened: Record<ListName, Map<string, MediaEntry>>;
  /** How many leading entries of each list the last `sort` left in path order. */
  private sorted: Record<ListName, number> = { vids: 0, subs: 0 };
  /** Counts the changes made to the lists (a scan that finds the library as it was makes none). */
  revision = 0;
  /** The revision last written back to the store. */
  publishedRevision = 0;

  /** `indexed`, when given, holds the lists already read (the draft takes them over). */
  constructor(
    lists: LibraryLists,
    hiddenPaths: Iterable<string>,
    indexed: DraftIndex = { vids: indexList(lists.vids), subs: indexList(lists.subs) }
  ) {
    this.vids = indexed.vids.entries;
    this.subs = indexed.subs.entries;
    this.paths = { vids: indexed.vids.paths, subs: indexed.subs.paths };
    this.opened = { vids: indexed.vids.byPath, subs: indexed.subs.byPath };
    this.index = { vids: indexed.vids.at, subs: indexed.subs.at };
    this.hidden = new Set(hiddenPaths);
  }

  /**
   * A draft of `lists` read and indexed in slices of the event loop, for long lists an operation
   * reads in the background (the rescan on focus): indexing 20,000 paths at once held up the page
   * for a sixth of a second. Entries changed in the lists meanwhile are taken over when the draft
   * is published, as for any draft. `kept`, the index of a draft of these very lists that
   * changed nothing, is taken over instead of reading them again while the lists still hold
   * the same entries (comparing them costs far less than indexing their paths).
   */
  static async openInSlices(lists: LibraryLists, hiddenPaths: Iterable<string>, kept: DraftIndex | null = null): Promise<LibraryDraft> {
    if (kept && sameEntries(kept.vids.entries, lists.vids) && sameEntries(kept.subs.entries, lists.subs)) {
      return new LibraryDraft(lists, hiddenPaths, kept);
    }
    const read = async (entries: MediaEntry[]) => {
      const list = emptyIndexedList();
      await forEachInSlices(entries, (entry) => indexEntry(list, entry));
      return list;
    };
    const vids = await read(lists.vids);
    const subs = await read(lists.subs);
    return new LibraryDraft({ vids: vids.entries, subs: subs.entries }, hiddenPaths, { vids, subs });
  }

  /**
   * This draft's index for a later draft of the lists it was read from, while it has changed
   * nothing (the index then still describes them); null once it has changed.
   */
  unchangedIndex(): DraftIndex | null {
    if (this.revision !== 0) return null;
    const list = (name: ListName): IndexedList => ({ entries: this[name], paths: this.paths[name], byPath: this.opened[name], at: this.index[name] });
    return { vids: list('vids'), subs: list('subs') };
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

  /** Every entry of both lists with its path, in a snapshot of the lists as they are now. */
  listed(): Array<{ entry: MediaEntry; path: string }> {
    const listed: Array<{ entry: MediaEntry; path: string }> = [];
    for (const list of ['vids', 'subs'] as const) {
      const paths = this.paths[list];
      this[list].forEach((entry, at) => listed.push({ entry, path: paths[at] }));
    }
    return listed;
  }

  /** Puts an entry into its list; one of the same path is replaced and lends it its `addedAt`. */
  put(entry: MediaEntry, list: ListName): MediaEntry {
    const entries = this[list];
    const path = entry.path;
    const at = this.index[list].get(path);
    this.revision++;
    if (at === undefined) {
      this.index[list].set(path, entries.length);
      entries.push(entry);
      this.paths[list].push(path);
      return entry;
    }
    entry.addedAt = entries[at].addedAt;
    entries[at] = entry;
    return entry;
  }

  /**
   * Replaces the entry of `path` (in `vids`, else `subs`) with a copy holding `changes`: the
   * store's entries are never changed in place, so its views see the new one.
   */
  update(path: string, changes: Partial<MediaEntry>): void {
    for (const list of ['vids', 'subs'] as const) {
      const at = this.index[list].get(path);
      if (at === undefined) continue;
      this[list][at] = { ...this[list][at], ...changes };
      this.revision++;
      return;
    }
  }

  /** Takes over entries added to or replaced in `current` since the draft was opened. */
  adoptOutsideChanges(current: LibraryLists): void {
    for (const list of ['vids', 'subs'] as const) {
      for (const entry of current[list]) {
        const path = entry.path;
        const before = this.opened[list].get(path);
        if (before === entry) continue;
        if (before === undefined && this.index[list].has(path)) continue;
        this.opened[list].set(path, entry);
        this.revision++;
        const at = this.index[list].get(path);
        if (at === undefined) {
          this.index[list].set(path, this[list].length);
          this[list].push(entry);
          this.paths[list].push(path);
        } else {
          this[list][at] = entry;
        }
      }
    }
  }

  /** Keeps only the entries for which `keep` holds, in both lists. */
  retain(keep: (entry: MediaEntry, path: string) => boolean): void {
    let changed = false;
    for (const list of ['vids', 'subs'] as const) {
      const entries: MediaEntry[] = [];
      const paths: string[] = [];
      let sorted = 0;
      this[list].forEach((entry, at) => {
        const path = this.paths[list][at];
        if (!keep(entry, path)) return;
        entries.push(entry);
        paths.push(path);
        if (at < this.sorted[list]) sorted++;
      });
      if (entries.length === this[list].length) continue;
      this[list] = entries;
      this.paths[list] = paths;
      // Taking entries out leaves the rest in the order they were in.
      this.sorted[list] = sorted;
      changed = true;
    }
    if (!changed) return;
    this.revision++;
    this.reindex();
  }

  /**
   * Both lists in path order (stable); a list already in order stays as it is. The entries
   * sorted by an earlier call stay in order (an entry replaced in place keeps its path), so only
   * those appended since are sorted, then merged in after their equals: the result is the one
   * of sorting the whole list, and a scan can sort each time it shows its finds.
   */
  sort(): void {
    const compare = createLibraryCollator().compare;
    let changed = false;
    for (const list of ['vids', 'subs'] as const) {
      const entries = this[list];
      const paths = this.paths[list];
      let inOrder = this.sorted[list];
      while (inOrder < paths.length && (inOrder === 0 || compare(paths[inOrder - 1], paths[inOrder]) <= 0)) inOrder++;
      this.sorted[list] = paths.length;
      if (inOrder === paths.length) continue;
      const rest = Array.from({ length: paths.length - inOrder }, (_, offset) => inOrder + offset);
      rest.sort((a, b) => compare(paths[a], paths[b]) || a - b);
      const merged: MediaEntry[] = [];
      const mergedPaths: string[] = [];
      let kept = 0;
      for (const at of rest) {
        while (kept < inOrder && compare(paths[kept], paths[at]) <= 0) {
          merged.push(entries[kept]);
          mergedPaths.push(paths[kept++]);
        }
        merged.push(entries[at]);
        mergedPaths.push(paths[at]);
      }
      for (; kept < inOrder; kept++) {
        merged.push(entries[kept]);
        mergedPaths.push(paths[kept]);
      }
      this[list] = merged;
      this.paths[list] = mergedPaths;
      changed = true;
    }
    if (!changed) return;
    this.revision++;
    this.reindex();
  }

  private reindex(): void {
    this.index.vids = indexByPath(this.paths.vids);
    this.index.subs = indexByPath(this.paths.subs);
  }
}

/** One list as a draft reads it: its entries, their paths, the entry of each path and its first place. */
interface IndexedList {
  entries: MediaEntry[];
  paths: string[];
  byPath: Map<string, MediaEntry>;
  at: Map<string, number>;
}

function emptyIndexedList(): IndexedList {
  return { entries: [], paths: [], byPath: new Map(), at: new Map() };
}

/** Appends `entry`; of entries with the same path, `byPath` keeps the last and `at` the first. */
function indexEntry(list: IndexedList, entry: MediaEntry): void {
  const path = entry.path;
  if (!list.at.has(path)) list.at.set(path, list.entries.length);
  list.byPath.set(path, entry);
  list.entries.push(entry);
  list.paths.push(path);
}

function indexList(entries: MediaEntry[]): IndexedList {
  const list = emptyIndexedList();
  for (const entry of entries) indexEntry(list, entry);
  return list;
}

function sameEntries(a: MediaEntry[], b: MediaEntry[]): boolean {
  if (a.length !== b.length) return false;
  for (let at = 0; at < a.length; at++) if (a[at] !== b[at]) return false;
  return true;
}

function indexByPath(paths: string[]): Map<string, number> {
  const index = new Map<string, number>();
  paths.forEach((path, at) => {
    if (!index.has(path)) index.set(path, at);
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
  const known = typeof size === 'number' && Number.isFinite(size) ? size : undefined;
  const modified = typeof lastModified === 'number' && Number.isFinite(lastModified) ? lastModified : undefined;
  // A rescan finds most files as they were: the entry stays, and the lists are unchanged.
  const current = draft.get(path);
  if (current && isSameNativeEntry(current, name, known, modified)) return current;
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
  if (known !== undefined) entry.size = known;
  if (modified !== undefined) entry.lastModified = modified;
  entry.fileKey = computeFileKey(entry);
  return draft.put(entry, kind === 'subtitle' ? 'subs' : 'vids');
}

/** True when `entry` holds what `addNativeEntry` would put for its path (the name gives the kind). */
function isSameNativeEntry(entry: MediaEntry, name: string, size: number | undefined, lastModified: number | undefined): boolean {
  return (
    entry.isNativePath === true &&
    entry.nativePath === entry.path &&
    entry.name === name &&
    entry.requiresRelink === false &&
    entry.fileHndl === null &&
    entry.file === null &&
    entry.size === size &&
    entry.lastModified === lastModified &&
    entry.fileKey === computeFileKey({ path: entry.path, size, lastModified })
  );
}
