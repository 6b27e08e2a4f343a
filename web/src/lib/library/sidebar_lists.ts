// What the sidebar shows, derived from the store: the searched and sorted media list, row
// progress, the history tab's bars and times, and the medium a history row opens.
import { computeFileKey, findHistoryEntry, type WatchHistoryEntry } from '$lib/history/watch_history_entry';
import type { MediaEntry, SortMode } from '$lib/store/types';
import type { GroupedItem } from './series_grouping';
import { createLibraryCollator } from './library_order';
import { hasNativeMarks, lastSegment } from './library_paths';

export const SORT_MODES: ReadonlyArray<{ id: SortMode; label: string }> = [
  { id: 'name-asc', label: 'Nama (A-Z)' },
  { id: 'name-desc', label: 'Nama (Z-A)' },
  { id: 'date-desc', label: 'Terbaru' },
  { id: 'date-asc', label: 'Terlama' }
];

export function sortModeLabel(mode: unknown): string {
  return SORT_MODES.find((candidate) => candidate.id === mode)?.label ?? 'Urutkan';
}

/** The media whose name holds the trimmed search text (case ignored); all for an empty text. */
export function searchMedia(media: MediaEntry[], query: string): MediaEntry[] {
  const needle = query.trim().toLowerCase();
  if (needle === '') return media;
  return media.filter((entry) => entry.name.toLowerCase().includes(needle));
}

/**
 * The grouped list narrowed by the search text: single rows that match, and groups with the
 * members that match (a group none of whose members match goes). Grouping the whole library
 * once and narrowing here keeps typing in the search field from regrouping it.
 */
export function searchGroupedMedia(grouped: GroupedItem[], query: string): GroupedItem[] {
  const needle = query.trim().toLowerCase();
  if (needle === '') return grouped;
  const matches = (entry: MediaEntry) => entry.name.toLowerCase().includes(needle);
  const narrowed: GroupedItem[] = [];
  for (const item of grouped) {
    if (item.isFlat) {
      if (matches(item)) narrowed.push(item);
      continue;
    }
    const items = item.items.filter(matches);
    if (items.length > 0) narrowed.push(items.length === item.items.length ? item : { ...item, items });
  }
  return narrowed;
}

/** The plain list's order: by name or by `addedAt` (0 when missing); other modes keep library order. */
export function sortMedia(media: MediaEntry[], mode: SortMode | string): MediaEntry[] {
  const byName = mode === 'name-asc' || mode === 'name-desc';
  const byDate = mode === 'date-desc' || mode === 'date-asc';
  if (!byName && !byDate) return media.slice();
  // Each entry's key is read once: the store's entries are observable, and reading them in
  // every comparison of a large list costs more than the sort.
  const keyed = media.map((entry, at) => ({
    entry,
    at,
    name: entry.name,
    date: typeof entry.addedAt === 'number' ? entry.addedAt : 0
  }));
  const collator = createLibraryCollator();
  const sign = mode === 'name-desc' || mode === 'date-desc' ? -1 : 1;
  keyed.sort((a, b) => sign * (byName ? collator.compare(a.name, b.name) : a.date - b.date) || a.at - b.at);
  return keyed.map((item) => item.entry);
}

/** A row's progress in whole percent: 100 from 95 % on, 0 without a history entry or duration. */
export function mediaProgress(history: WatchHistoryEntry[], medium: MediaEntry): number {
  const entry = findHistoryEntry(history, medium);
  if (!entry || !(entry.duration > 0)) return 0;
  const percent = (entry.position / entry.duration) * 100;
  if (percent >= 95) return 100;
  return Math.min(100, Math.max(0, Math.round(percent)));
}

/** Width in percent of a history row's bar. */
export function historyBarWidth(entry: Pick<WatchHistoryEntry, 'position' | 'duration'>): number {
  if (!(entry.duration > 0)) return 0;
  if (entry.position >= entry.duration * 0.95) return 100;
  return Math.min(100, Math.max(0, (entry.position / entry.duration) * 100));
}

/** "m:ss" with minutes not folded into hours (3725 s read 62:05); "0:00" for nothing to show. */
export function formatHistoryTime(seconds: number): string {
  if (!Number.isFinite(seconds) || !(seconds > 0)) return '0:00';
  const minutes = Math.floor(seconds / 60);
  const rest = Math.floor(seconds % 60);
  return `${minutes}:${String(rest).padStart(2, '0')}`;
}

/**
 * The medium a history row opens: the library entry of its key or path, else a stand-alone
 * entry of the history path (which needs relinking on the website).
 */
export function mediumForHistory(
  entry: WatchHistoryEntry,
  vids: MediaEntry[],
  desktop: boolean,
  now = Date.now()
): MediaEntry {
  const key = entry.fileKey;
  const inLibrary = vids.find(
    (medium) => (key !== '' && (medium.fileKey === key || computeFileKey(medium) === key)) || medium.path === entry.path
  );
  if (inLibrary) return inLibrary;
  const native = desktop || hasNativeMarks(entry.path);
  const name = entry.path ? lastSegment(entry.path) : '';
  return {
    fileHndl: null,
    file: null,
    path: entry.path,
    name: name || 'Unknown',
    requiresRelink: !native,
    isNativePath: native,
    isAudio: false,
    addedAt: now,
    fileKey: entry.fileKey
  };
}
