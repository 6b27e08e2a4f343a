// Records watch progress into the store's history and queues it for storage. Both operations are
// called from effects (the player's load and time updates), so they read the history untracked:
// an effect that records and then reads would otherwise re-run itself without end.
import { untrack } from 'svelte';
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
  untrack(() => {
    const history = appStore.watchHistory;
    if (!applyWatchProgress(history, { item, position, duration, force, path, now: Date.now() })) return;
    persistence.set('tl_history', history);
    if (force) persistence.flush();
  });
}

/** The resume point of `medium` from the current history. */
export function getResumePoint(medium: KeyedMedium | string | null | undefined): number {
  return untrack(() => resumePointFor(appStore.watchHistory, medium));
}
