import { persistence } from '$lib/store/persistence';
import { normalizeWatchHistory, type WatchHistoryEntry } from './watch_history_entry';

/** The initial watch history, read once at start from `tl_history`. */
export function loadWatchHistory(): WatchHistoryEntry[] {
  return normalizeWatchHistory(persistence.get('tl_history', []), Date.now());
}
