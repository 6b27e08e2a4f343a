// Records watch progress into the store's history and queues it for storage.
import { appStore } from '$lib/store/app_store.svelte';
import { persistence } from '$lib/store/persistence';
import { applyWatchProgress, resumePointFor, type KeyedMedium } from './watch_history_entry';

export {
  computeFileKey,
  findHistoryEntry,
  type KeyedMedium,
  type WatchHistoryEntry
} from './watch_history_entry';

/**
 * Inserts or updates the history entry of `item` (a library entry or a key text). Unforced
 * records within 2 s of the stored position change nothing; forced ones are written at once.
 */
export function recordWatchProgress(
  item: KeyedMedium | string | null | undefined,
  position: number,
  duration: number,
  force = false,
  path?: string
): void {
  const changed = applyWatchProgress(appStore.watchHistory, { item, position, duration, force, path, now: Date.now() });
  if (!changed) return;
  persistence.set('tl_history', appStore.watchHistory);
  if (force) persistence.flush();
}

/** The resume point of `medium` from the current history. */
export function getResumePoint(medium: KeyedMedium | string | null | undefined): number {
  return resumePointFor(appStore.watchHistory, medium);
}
