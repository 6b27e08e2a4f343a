// The chunk cache of one playback controller, shared by every file source it
// opens: byte ranges of a source stored under "<source key>:<offset>:<length>",
// evicted least recently used first. It also carries the time of the last
// demand read (so a background preload on any source can yield to it) and the
// chunk reads in flight (so two readers of one chunk share one file read).
import { createLogger } from '../log';

const log = createLogger('LRUCache');

export const MEGABYTE = 1_048_576;
export const DEFAULT_CACHE_MB = 100;

export interface CacheEntry {
  key: string;
  data: ArrayBuffer;
  accessTime: number;
  offset: number;
  length: number;
}

export interface CachedRange {
  offset: number;
  length: number;
  data: ArrayBuffer;
}

export function entryKey(sourceKey: string, offset: number, length: number): string {
  return `${sourceKey}:${offset}:${length}`;
}

/** The monotonic millisecond clock every cache reading uses. */
export function monotonicMs(): number {
  return performance.now();
}

export class LRUCache {
  readonly cache = new Map<string, CacheEntry>();
  readonly maxSizeBytes: number;
  currentSizeBytes = 0;
  private lastDemandRead = 0;
  private readonly inFlight = new Map<string, Promise<ArrayBuffer>>();

  constructor(maxSizeMB = DEFAULT_CACHE_MB) {
    this.maxSizeBytes = Math.max(0, maxSizeMB) * MEGABYTE;
  }

  get(sourceKey: string, offset: number, length: number): ArrayBuffer | null {
    const entry = this.cache.get(entryKey(sourceKey, offset, length));
    if (!entry) return null;
    entry.accessTime = monotonicMs();
    return entry.data;
  }

  set(sourceKey: string, offset: number, length: number, data: ArrayBuffer): void {
    const key = entryKey(sourceKey, offset, length);
    const replaced = this.cache.get(key);
    if (replaced) {
      this.currentSizeBytes -= replaced.data.byteLength;
      this.cache.delete(key);
    }
    while (this.currentSizeBytes + data.byteLength > this.maxSizeBytes && this.cache.size > 0) this.evictLRU();
    this.cache.set(key, { key, data, accessTime: monotonicMs(), offset, length });
    this.currentSizeBytes += data.byteLength;
  }

  /** Every entry of the source intersecting [offset, offset + length); each one counts as used. */
  findOverlapping(sourceKey: string, offset: number, length: number): CachedRange[] {
    const prefix = `${sourceKey}:`;
    const end = offset + length;
    const found: CachedRange[] = [];
    const now = monotonicMs();
    for (const entry of this.cache.values()) {
      if (!entry.key.startsWith(prefix)) continue;
      if (entry.offset < end && entry.offset + entry.length > offset) {
        entry.accessTime = now;
        found.push({ offset: entry.offset, length: entry.length, data: entry.data });
      }
    }
    return found;
  }

  /** Drops the entry used longest ago (the earliest inserted among equal times). */
  evictLRU(): void {
    let oldest: CacheEntry | null = null;
    for (const entry of this.cache.values()) {
      if (!oldest || entry.accessTime < oldest.accessTime) oldest = entry;
    }
    if (!oldest) return;
    this.cache.delete(oldest.key);
    this.currentSizeBytes -= oldest.data.byteLength;
    log.debug(() => `Evicted ${oldest.key} (${oldest.data.byteLength} bytes)`);
  }

  /** Removes the entry stored under `key` (a key made by `entryKey`). */
  delete(key: string): void {
    const entry = this.cache.get(key);
    if (!entry) return;
    this.cache.delete(key);
    this.currentSizeBytes -= entry.data.byteLength;
  }

  clear(): void {
    this.cache.clear();
    this.currentSizeBytes = 0;
  }

  getSize(): number {
    return this.currentSizeBytes;
  }

  getEntryCount(): number {
    return this.cache.size;
  }

  getMaxSize(): number {
    return this.maxSizeBytes;
  }

  getUtilization(): number {
    return this.maxSizeBytes > 0 ? (this.currentSizeBytes / this.maxSizeBytes) * 100 : 100;
  }

  markDemandRead(): void {
    this.lastDemandRead = monotonicMs();
  }

  msSinceDemandRead(): number {
    return this.lastDemandRead === 0 ? Number.POSITIVE_INFINITY : monotonicMs() - this.lastDemandRead;
  }

  /** Offset and length of every entry of the source, from its key, sorted by offset. */
  getCachedRanges(sourceKey: string): Array<{ offset: number; length: number }> {
    const prefix = `${sourceKey}:`;
    const ranges: Array<{ offset: number; length: number }> = [];
    for (const key of this.cache.keys()) {
      if (!key.startsWith(prefix)) continue;
      const fields = key.split(':');
      ranges.push({ offset: Number(fields[fields.length - 2]), length: Number(fields[fields.length - 1]) });
    }
    return ranges.sort((a, b) => a.offset - b.offset);
  }

  /**
   * The one read in flight for this key, started by `start` when none runs. Everyone who asks
   * for the same chunk while it is being read waits for that one read.
   */
  /** Whether a read of the entry `key` is in flight. */
  isReading(key: string): boolean {
    return this.inFlight.has(key);
  }

  sharedRead(key: string, start: () => Promise<ArrayBuffer>): Promise<ArrayBuffer> {
    const running = this.inFlight.get(key);
    if (running) return running;
    const read = start();
    this.inFlight.set(key, read);
    const forget = () => { if (this.inFlight.get(key) === read) this.inFlight.delete(key); };
    read.then(forget, forget);
    return read;
  }
}
