// The watch-history record, a medium's identity key, lookup, the recording rule over a list and
// the resume rule. Pure functions over plain data; the store wiring lives in watch_progress.ts.

export interface WatchHistoryEntry {
  fileKey: string;
  path: string;
  position: number;
  duration: number;
  watchedAt: number;
  /** Older name of `position`, still written and read. */
  timestamp: number;
  /** Older name of `watchedAt`, still written and read. */
  date: number;
}

/** What the identity key is computed from: a library entry or anything shaped like one. */
export interface KeyedMedium {
  path?: string;
  fileKey?: string;
  size?: number;
  lastModified?: number;
  file?: { size: number; lastModified: number } | null;
}

export const MAX_HISTORY_ENTRIES = 200;
/** Unforced records closer than this to the stored position change nothing. */
export const MIN_RECORD_STEP_SECONDS = 2;

/** Identity key: "path::size::lastModified" when either is known, else the path. */
export function computeFileKey(item: KeyedMedium | string | null | undefined): string {
  if (item === null || item === undefined || item === '') return '';
  if (typeof item === 'string') return item;
  if (typeof item.fileKey === 'string' && item.fileKey !== '') return item.fileKey;
  const size = numberOrZero(item.file ? item.file.size : item.size);
  const time = numberOrZero(item.file ? item.file.lastModified : item.lastModified);
  const path = typeof item.path === 'string' ? item.path : '';
  if (size > 0 || time > 0) return `${path}::${plainDecimal(size)}::${plainDecimal(time)}`;
  return path;
}

/** Normalises the stored `tl_history` value: a non-list gives an empty history. */
export function normalizeWatchHistory(stored: unknown, now: number): WatchHistoryEntry[] {
  if (!Array.isArray(stored)) return [];
  return stored.map((raw) => {
    const record = raw !== null && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
    const position = firstNumber(record.position, record.timestamp) ?? 0;
    const duration = firstNumber(record.duration) ?? 0;
    const watchedAt = firstNumber(record.watchedAt, record.date) ?? now;
    const path = typeof record.path === 'string' ? record.path : '';
    const fileKey = typeof record.fileKey === 'string' ? record.fileKey : path;
    return { fileKey, path, position, duration, watchedAt, timestamp: position, date: watchedAt };
  });
}

/** The history entry of a medium or of a key text, or undefined. */
export function findHistoryEntry(
  list: unknown,
  target: KeyedMedium | string | null | undefined
): WatchHistoryEntry | undefined {
  if (!Array.isArray(list) || !target) return undefined;
  const entries = list as WatchHistoryEntry[];
  if (typeof target === 'string') {
    return entries.find((entry) => entry.fileKey === target || entry.path === target);
  }
  const key = computeFileKey(target);
  const path = target.path ?? '';
  if (key !== '' && key !== path) {
    const byKey = entries.find((entry) => entry.fileKey === key);
    if (byKey) return byKey;
  }
  if (!path) return undefined;
  return entries.find((entry) => (entry.fileKey !== '' && entry.fileKey === path) || entry.path === path);
}

export interface WatchProgress {
  item: KeyedMedium | string | null | undefined;
  position: number;
  duration: number;
  force?: boolean;
  /** Path to store when `item` is a key text. */
  path?: string;
  now: number;
}

/**
 * Applies one progress record to `list` in place. Answers true when the list changed (and must
 * be stored), false when the record was ignored.
 */
export function applyWatchProgress(list: WatchHistoryEntry[], progress: WatchProgress): boolean {
  const { item, position, duration, force = false, now } = progress;
  if (!item || typeof duration !== 'number' || !Number.isFinite(duration) || duration <= 0) return false;
  if (typeof position !== 'number' || !Number.isFinite(position)) return false;
  const path = typeof item === 'string' ? progress.path || item : (item.path ?? '');
  if (!path) return false;
  const key = typeof item === 'string' ? item : computeFileKey(item);

  const index = list.findIndex((entry) => {
    if (entry.fileKey) return key !== '' && entry.fileKey === key;
    return key !== '' ? entry.path === key || entry.path === path : entry.path === path;
  });
  const roundedPosition = roundToTenth(position);
  const record: WatchHistoryEntry = {
    fileKey: key || path,
    path,
    position: roundedPosition,
    duration: roundToTenth(duration),
    watchedAt: now,
    timestamp: roundedPosition,
    date: now
  };

  if (index >= 0) {
    const stored = list[index];
    if (!force && Math.abs(stored.position - roundedPosition) < MIN_RECORD_STEP_SECONDS) return false;
    list[index] = record;
    return true;
  }
  list.splice(MAX_HISTORY_ENTRIES - 1);
  list.unshift(record);
  return true;
}

/** Where a medium resumes: 0 when finished or barely started, else the stored position. */
export function resumePointFor(list: unknown, medium: KeyedMedium | string | null | undefined): number {
  const entry = findHistoryEntry(list, medium);
  const position = entry ? (firstNumber(entry.position, entry.timestamp) ?? 0) : 0;
  const duration = entry ? (firstNumber(entry.duration) ?? 0) : 0;
  const finished = duration > 20 && (position >= 0.95 * duration || position >= duration - 15);
  if (finished) return 0;
  return position > 2 ? position : 0;
}

function roundToTenth(value: number): number {
  return Math.round(value * 10) / 10;
}

function firstNumber(...values: unknown[]): number | undefined {
  for (const value of values) if (typeof value === 'number' && !Number.isNaN(value)) return value;
  return undefined;
}

function numberOrZero(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** Integers in plain decimal (no exponent) for the key text. */
function plainDecimal(value: number): string {
  return Number.isInteger(value) ? BigInt(value).toString() : String(value);
}
