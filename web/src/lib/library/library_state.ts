// The library's road into the store: working copies taken from `appStore`, written back whole,
// the flags recomputed, the record saved, and the one queue every list-changing operation uses.
import { appStore } from '$lib/store/app_store.svelte';
import { persistence } from '$lib/store/persistence';
import type { MediaEntry } from '$lib/store/types';
import { LibraryDraft, type DraftIndex } from './library_draft';
import { saveLibraryBlueprint } from './library_blueprint';
import { normalizeLibraryPath } from './library_paths';
import { createOperationQueue } from './operation_queue';

export const libraryQueue = createOperationQueue();

export function openDraft(): LibraryDraft {
  return new LibraryDraft({ vids: appStore.vids, subs: appStore.subs }, appStore.deletedMedia);
}

/** The index of the last draft that changed nothing, with the lists it describes. */
let keptIndex: DraftIndex | null = null;

/**
 * `openDraft` read in slices of the event loop (a large library opens without holding up the
 * page), or at once from the index `keepDraftIndex` kept while the lists are the same.
 */
export function openDraftInSlices(): Promise<LibraryDraft> {
  // Taken, not shared: the new draft changes the index in place when it changes the lists.
  const kept = keptIndex;
  keptIndex = null;
  return LibraryDraft.openInSlices({ vids: appStore.vids, subs: appStore.subs }, appStore.deletedMedia, kept);
}

/**
 * Keeps the index of a draft that changed nothing for the next `openDraftInSlices`: a focus
 * rescan of an unchanged library then does not read and index every path again.
 */
export function keepDraftIndex(draft: LibraryDraft): void {
  keptIndex = draft.unchangedIndex();
}

/** Writes the draft's lists into the store (new arrays, so every view sees the change). */
export function publishDraft(draft: LibraryDraft): void {
  draft.adoptOutsideChanges({ vids: appStore.vids, subs: appStore.subs });
  draft.publishedRevision = draft.revision;
  appStore.vids = draft.vids.slice();
  appStore.subs = draft.subs.slice();
}

/**
 * Publishes the draft in path order when it changed since it was opened or last published;
 * answers whether it did. A scan showing its finds so sorts what it found since the last time
 * (the lists then reach the sidebar nearly in order), and its last sort is as short.
 */
export function publishDraftChanges(draft: LibraryDraft): boolean {
  if (draft.revision === draft.publishedRevision) return false;
  draft.sort();
  publishDraft(draft);
  return true;
}

/** True from the moment the page shell schedules the restore until the restore has read the record. */
let restorePending = false;

/**
 * The restore is scheduled (it runs when the page is idle): until it has read the saved record,
 * nothing is saved, so an operation that comes first (a launch import) never replaces the saved
 * library with one that lacks it. The restore's own rescan saves the joined library.
 */
export function holdSavesUntilRestore(): void {
  restorePending = true;
}

export function releaseHeldSaves(): void {
  restorePending = false;
}

export function saveLibrary(): Promise<void> {
  if (restorePending) return Promise.resolve();
  return saveLibraryBlueprint({ dirs: appStore.dirs, vids: appStore.vids, subs: appStore.subs });
}

/** `reqSync` from the folders; the active medium re-pointed at the library entry of its path. */
export function syncLibraryFlags(): void {
  appStore.reqSync = appStore.dirs.some((folder) => folder.requiresRelink);
  const active = appStore.actVid;
  if (!active) return;
  const entry = appStore.vids.find((candidate) => candidate.path === active.path);
  if (entry && entry !== active) appStore.actVid = entry;
}

export function sameFolderName(a: string, b: string): boolean {
  return normalizeLibraryPath(a) === normalizeLibraryPath(b);
}

export function setHiddenPaths(paths: string[]): void {
  appStore.deletedMedia = paths;
  persistence.set('tl_deleted', paths);
}

/** The store's entry of `path` in `vids`, else `subs`. */
export function libraryEntry(path: string): MediaEntry | undefined {
  return appStore.vids.find((entry) => entry.path === path) ?? appStore.subs.find((entry) => entry.path === path);
}
