// Random-access reads of a local `File` (on the desktop the proxy file whose
// slices become native range reads) in whole 2 MiB chunks through the shared
// chunk cache, with a background preload that yields to demand reads. A file the
// browser picked is read in pieces, a read waits only for its own bytes of a
// chunk still on its way, and its preload streams the file.
import { createLogger } from '../log';
import { ChunkFill } from './chunk_fill';
import { type ChunkRead, isBrowserBlob, readChunk } from './chunk_piece_reader';
import { type ChunkStreamTarget, type TakenChunk, streamChunks } from './chunk_stream_reader';
import { LRUCache, entryKey, monotonicMs } from './lru_cache';
import { messageOf } from '../message_of';

const log = createLogger('FileSource');

export const CHUNK_SIZE = 2_097_152;
export const CHUNK_TIMEOUT_MS = 8_000;
/** Whole-file preload only for files below this share of the cache. */
const WHOLE_FILE_SHARE = 0.8;
/** Chunks the preload reads of a file too large for whole-file mode. */
const HEAD_PRELOAD_CHUNKS = 20;
const PRELOAD_STOP_UTILISATION = 95;
const DEMAND_QUIET_MS = 200;
const DEMAND_WAIT_SLEEP_MS = 30;
const DEMAND_WAIT_MAX_SLEEPS = 50;
const SPEED_SAMPLE_MS = 500;
const SPEED_STALE_MS = 1_000;
/** Longest a chunk's later pieces wait for reads elsewhere (well inside the chunk time-out). */
const PIECE_DEFER_MAX_MS = 1_500;
/** Chunks a streamed preload claims beyond the one it reads. */
const STREAM_LOOKAHEAD_CHUNKS = 2;
/** The bytes a read answers when it starts a read of the file in pieces (see `read`). */
const FIRST_PIECE_BYTES = 65_536;

/** What the source needs of a file: a browser `File` or the desktop proxy file. */
export interface FileLike {
  readonly size: number;
  readonly name: string;
  readonly lastModified: number;
  slice(start?: number, end?: number): { arrayBuffer(): Promise<ArrayBuffer> };
}

export interface RevokeRecord {
  offset: number;
  length: number;
  reason: string;
}

export interface DiskStats {
  totalBytes: number;
  currentSpeed: number;
  elapsed: number;
}

export function timeoutMessage(offset: number, length: number): string {
  return `FileSource read timeout (${CHUNK_TIMEOUT_MS}ms) at offset=${offset} length=${length} — file handle likely revoked by browser; user must re-pick the file`;
}

/** A browser refusing to read a file it handed out earlier (moved, deleted, permission gone). */
function isRevokedFileError(error: unknown): boolean {
  const name = (error as { name?: unknown } | null)?.name;
  return name === 'NotReadableError' || name === 'NotFoundError';
}

function shortRead(offset: number, got: number, wanted: number): Error {
  return new Error(`FileSource short read at offset=${offset}: the file gave ${got} of ${wanted} bytes`);
}

class ChunkTimeoutError extends Error {}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Sleeps while `msSinceRead()` is under 200 ms, at most 50 x 30 ms in all, unless `goOn()` holds
 * first; `pause` is one sleep, which may end early so that `goOn()` is looked at again at once.
 */
async function waitForQuiet(msSinceRead: () => number, goOn: () => boolean = () => false,
  pause: (ms: number) => Promise<void> = sleep): Promise<void> {
  const deadline = monotonicMs() + DEMAND_WAIT_MAX_SLEEPS * DEMAND_WAIT_SLEEP_MS;
  for (let left = deadline - monotonicMs(); left > 0 && !goOn() && msSinceRead() < DEMAND_QUIET_MS;
    left = deadline - monotonicMs()) {
    await pause(Math.min(DEMAND_WAIT_SLEEP_MS, left));
  }
}

export class FileSource {
  readonly file: FileLike;
  readonly cache: LRUCache;
  readonly size: number;
  position = 0;
  readonly sourceKey: string;
  fullFilePreload = true;
  secondary = false;
  /** A secondary source that reads only the bytes asked for where the cache lacks them (see `setExactReads`). */
  exactReads = false;
  preloadPromise: Promise<void> | null = null;
  preloadComplete = false;
  revokedFired = false;
  totalBytesRead = 0;
  readStartTime = 0;
  lastSpeedBytes = 0;
  lastSpeedTime = 0;
  currentReadSpeed = 0;
  currentTime = -1;
  duration = 0;
  private closed = false;
  /** The preload waits for `releasePreload` instead of starting with the first size request. */
  private preloadHeld = false;
  private onRevoked: ((record: RevokeRecord) => void) | null = null;
  private onPreloadComplete: (() => void) | null = null;
  /** Whether chunks are read in pieces, into fills that readers wait on (a browser file). */
  private readonly readsInPieces: boolean;
  /** Chunks being read from a browser file, by chunk offset. */
  private readonly fills = new Map<number, { fill: ChunkFill; stop: () => void; handOver?: ChunkRead['handOver']; streamed?: boolean }>();
  /** When a demand read last went to the file on its own (not to a chunk the preload streams). */
  private lastOwnDemandRead = -Infinity;
  /** Reads waiting for bytes of the file, and who to tell when that count changes. */
  private waitingReads = 0;
  private waitingChanged: Array<() => void> = [];

  constructor(file: FileLike, cache?: LRUCache | null) {
    this.file = file;
    this.cache = cache ?? new LRUCache();
    this.size = file.size;
    this.sourceKey = `file:${file.name}:${file.size}:${file.lastModified}`;
    this.readsInPieces = isBrowserBlob(file);
  }

  async getSize(): Promise<number> {
    if (!this.preloadHeld) this.maybeStartPreload();
    return this.size;
  }

  /** The preload waits until `releasePreload`: the first reads (open, first picture) have the file alone. */
  holdPreload(): void {
    this.preloadHeld = true;
  }

  releasePreload(): void {
    if (!this.preloadHeld) return;
    this.preloadHeld = false;
    this.maybeStartPreload();
  }

  private maybeStartPreload(): void {
    if (!this.secondary && !this.preloadPromise && !this.closed) this.startPreload();
  }

  getKey(): string {
    return this.sourceKey;
  }

  seek(offset: number): number {
    this.position = Math.min(Math.max(0, offset), this.size);
    return this.position;
  }

  getPosition(): number {
    return this.position;
  }

  /** Ends the source: a preload pass stops at once and nothing refills the emptied cache. */
  close(): void {
    this.closed = true;
    for (const { stop } of this.fills.values()) stop();
    for (const wake of this.waitingChanged.splice(0)) wake();
    if (!this.secondary) this.cache.clear();
    this.position = 0;
  }

  setOnRevoked(callback: ((record: RevokeRecord) => void) | null): void {
    this.onRevoked = callback;
  }

  setFullFilePreload(on: boolean): void {
    this.fullFilePreload = on;
  }

  /** Whether a demand read waits for the file's bytes or one was made within the last 200 ms. */
  readsOnDemand(): boolean {
    return this.waitingReads > 0 || this.cache.msSinceDemandRead() < DEMAND_QUIET_MS;
  }

  /** Whether a demand read waits for the file's bytes now. */
  demandReadWaiting(): boolean {
    return this.waitingReads > 0;
  }

  markSecondary(): void {
    this.secondary = true;
  }

  /**
   * For a secondary source: what the cache lacks is read from the file as asked, not as whole
   * chunks, and not stored. The seek previews read one key frame here and there, a small share
   * of each chunk, and leave the cache as they found it.
   */
  setExactReads(on: boolean): void {
    this.exactReads = on;
  }

  setOnPreloadComplete(callback: (() => void) | null): void {
    this.onPreloadComplete = callback;
    if (callback && this.preloadComplete) callback();
  }

  isPreloadComplete(): boolean {
    return this.preloadComplete;
  }

  updatePreloadPosition(time: number, duration: number): void {
    if (!(duration > 0) || !(this.size > 0)) return;
    this.currentTime = time;
    this.duration = duration;
  }

  getDiskStats(): DiskStats {
    const now = Date.now();
    return {
      totalBytes: this.totalBytesRead,
      currentSpeed: this.lastSpeedTime > 0 && now - this.lastSpeedTime > SPEED_STALE_MS ? 0 : this.currentReadSpeed,
      elapsed: this.readStartTime > 0 ? (now - this.readStartTime) / 1000 : 0,
    };
  }

  /**
   * The bytes of [offset, offset + length) clipped to the file; of a file the browser picked, only
   * the first 64 KiB when the read starts a read of the file (nothing of its chunk at hand). The
   * answer may be the cached buffer or a view into it: the caller reads it and must not change it.
   */
  async read(offset: number, length: number): Promise<ArrayBuffer | Uint8Array> {
    const start = Math.min(Math.max(0, Math.floor(offset)), this.size);
    let len = Math.min(Math.max(0, Math.floor(length)), this.size - start);
    if (!(len > 0)) return new ArrayBuffer(0);
    this.position = start + len;
    const cached = this.fromCache(start, len);
    if (cached) return cached;
    const first = start - (start % CHUNK_SIZE);
    if (this.secondary && this.exactReads) return this.readExact(start, len);

    // A read that starts a read of the file in pieces answers its first 64 KiB: a slice that small
    // comes in about a quarter of a 512 KiB one's time, and an open or a seek often needs no more.
    if (this.readsInPieces && len > FIRST_PIECE_BYTES && !this.chunkOnHand(first)) {
      len = FIRST_PIECE_BYTES;
      this.position = start + len;
    }
    const end = start + len;
    if (end <= first + this.chunkLength(first)) {
      const data = await this.demandChunk(first, start, end);
      if (end > first + data.byteLength) throw shortRead(first, data.byteLength, this.chunkLength(first));
      return new Uint8Array(data, start - first, len);
    }
    const out = new Uint8Array(len);
    for (let chunk = Math.floor(start / CHUNK_SIZE); chunk <= Math.floor((end - 1) / CHUNK_SIZE); chunk++) {
      const chunkOffset = chunk * CHUNK_SIZE;
      const from = Math.max(start, chunkOffset);
      const to = Math.min(end, chunkOffset + this.chunkLength(chunkOffset));
      const data = await this.demandChunk(chunkOffset, from, to);
      if (chunkOffset + data.byteLength < to) {
        throw shortRead(chunkOffset, data.byteLength, this.chunkLength(chunkOffset));
      }
      out.set(new Uint8Array(data, from - chunkOffset, to - from), from - start);
    }
    return out.buffer;
  }

  /** As `read`, at once where the cache holds the whole range; else null. */
  readNow(offset: number, length: number): Uint8Array | null {
    const start = Math.min(Math.max(0, Math.floor(offset)), this.size);
    const len = Math.min(Math.max(0, Math.floor(length)), this.size - start);
    if (!(len > 0)) return new Uint8Array(0);
    const cached = this.fromCache(start, len);
    if (!cached) return null;
    this.position = start + len;
    return cached instanceof Uint8Array ? cached : new Uint8Array(cached);
  }

  /** [start, start + len) from the cache alone, or null. */
  private fromCache(start: number, len: number): ArrayBuffer | Uint8Array | null {
    const exact = this.cache.get(this.sourceKey, start, len);
    if (exact) return exact;
    // The usual engine read lies inside one chunk: a view of it, without a copy.
    const first = start - (start % CHUNK_SIZE);
    const chunk = this.cache.get(this.sourceKey, first, this.chunkLength(first));
    if (chunk && start + len <= first + chunk.byteLength) return new Uint8Array(chunk, start - first, len);
    return this.assembleFromCache(start, len);
  }

  /** The range straight from the file, after waiting for demand reads. */
  private async readExact(start: number, len: number): Promise<ArrayBuffer> {
    await this.waitForDemandReads();
    const data = await this.readCounted(start, len);
    if (data.byteLength < len) throw shortRead(start, data.byteLength, len);
    return data.byteLength === len ? data : data.slice(0, len);
  }

  private chunkLength(chunkOffset: number): number {
    return Math.min(this.size, chunkOffset + CHUNK_SIZE) - chunkOffset;
  }

  /** A fresh buffer from cached entries that cover the range without gaps, or null. */
  private assembleFromCache(start: number, len: number): ArrayBuffer | null {
    const end = start + len;
    const entries = this.cache.findOverlapping(this.sourceKey, start, len).sort((a, b) => a.offset - b.offset);
    if (entries.length === 0) return null;
    let covered = start;
    for (const entry of entries) {
      if (entry.offset > covered) break;
      covered = Math.max(covered, entry.offset + entry.data.byteLength);
    }
    if (covered < end) return null;
    const out = new Uint8Array(len);
    let copied = 0;
    for (const entry of entries) {
      const from = Math.max(start, entry.offset);
      const to = Math.min(end, entry.offset + entry.data.byteLength);
      if (to <= from) continue;
      out.set(new Uint8Array(entry.data, from - entry.offset, to - from), from - start);
      copied += to - from;
    }
    // Overlapping entries would count bytes twice: the read then goes to the file.
    return copied === len ? out.buffer : null;
  }

  /**
   * The chunk at `chunkOffset` once the file bytes [from, to) in it are there: the cached chunk,
   * or the buffer of a chunk still being read, whose other bytes may not be in yet.
   */
  private async demandChunk(chunkOffset: number, from: number, to: number): Promise<ArrayBuffer> {
    const length = this.chunkLength(chunkOffset);
    const cached = this.cache.get(this.sourceKey, chunkOffset, length);
    if (cached) return cached;
    if (this.secondary) {
      await this.waitForDemandReads();
      return this.chunkRange(chunkOffset, from, to);
    }
    this.cache.markDemandRead();
    if (!this.fills.get(chunkOffset)?.streamed) this.lastOwnDemandRead = monotonicMs();
    try {
      return await this.chunkRange(chunkOffset, from, to);
    } finally {
      this.cache.markDemandRead();
    }
  }

  private async chunkRange(chunkOffset: number, from: number, to: number): Promise<ArrayBuffer> {
    const whole = this.fetchChunk(chunkOffset, from);
    const fill = this.fills.get(chunkOffset)?.fill;
    // A failed fill is answered below, with the error the chunk read reports.
    const arrived = fill ? fill.whenFilled(from - chunkOffset, to - chunkOffset).catch(() => {}) : whole;
    this.noteWaitingReads(1);
    try {
      await arrived;
    } catch {
      // answered below
    } finally {
      this.noteWaitingReads(-1);
    }
    if (fill?.has(from - chunkOffset, to - chunkOffset)) return fill.data;
    return whole;
  }

  private noteWaitingReads(change: number): void {
    this.waitingReads += change;
    for (const wake of this.waitingChanged.splice(0)) wake();
  }

  /**
   * Holds the later pieces of chunks on their way back while reads elsewhere wait for the file
   * (the browser reads one slice after another), unless a reader waits for one of them, for at
   * most 1.5 s.
   */
  private async piecesMayGoOn(fills: readonly ChunkFill[]): Promise<void> {
    const deadline = Date.now() + PIECE_DEFER_MAX_MS;
    while (this.waitingReads > 0 && !fills.some((fill) => fill.hasWaiters) && !this.closed && Date.now() < deadline) {
      await this.waitingChangeOr(Math.max(0, deadline - Date.now()));
    }
  }

  /** Settles when the count of reads waiting for the file changes, or after `ms`. */
  private waitingChangeOr(ms: number): Promise<void> {
    return new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, ms);
      this.waitingChanged.push(() => {
        clearTimeout(timer);
        resolve();
      });
    });
  }

  /**
   * Reads one whole chunk from the file, shared with everyone asking for it meanwhile, and
   * stores it when it came complete (a short answer would hide the missing bytes for good).
   * `wanted`: the first byte a reader waits for (see `fillChunk`).
   */
  private fetchChunk(chunkOffset: number, wanted = chunkOffset): Promise<ArrayBuffer> {
    const length = this.chunkLength(chunkOffset);
    const key = entryKey(this.sourceKey, chunkOffset, length);
    return this.cache.sharedRead(key, async () => {
      const data = await this.readCounted(chunkOffset, length, wanted);
      if (data.byteLength === length && !this.closed) {
        this.cache.set(this.sourceKey, chunkOffset, length, data);
      } else log.warn(`Short chunk at offset=${chunkOffset}: ${data.byteLength} of ${length} bytes, not cached`);
      return data;
    });
  }

  /**
   * A range from the file, counted in the read statistics; a failure carries its offset and
   * length. `wanted` is given for a whole chunk: see `fillChunk`.
   */
  private async readCounted(offset: number, length: number, wanted?: number): Promise<ArrayBuffer> {
    let data: ArrayBuffer;
    try {
      data = await this.readFromFile(offset, length, wanted);
    } catch (error) {
      throw this.chunkFailure(error, offset, length);
    }
    this.noteBytesRead(data.byteLength);
    return data;
  }

  private readFromFile(offset: number, length: number, wanted?: number): Promise<ArrayBuffer> {
    return new Promise<ArrayBuffer>((resolve, reject) => {
      const timer = setTimeout(() => {
        const error = new ChunkTimeoutError(timeoutMessage(offset, length));
        const reading = wanted !== undefined ? this.fills.get(offset) : undefined;
        if (reading) {
          reading.stop();
          reading.fill.fail(error);
        }
        reject(error);
      }, CHUNK_TIMEOUT_MS);
      let reading: Promise<ArrayBuffer>;
      try {
        reading = wanted !== undefined && this.readsInPieces && (wanted > offset || this.isFirstRead())
          ? this.fillChunk(offset, length, wanted)
          : this.file.slice(offset, offset + length).arrayBuffer();
      } catch (error) {
        reading = Promise.reject(error);
      }
      reading.then(
        (data) => { clearTimeout(timer); resolve(data); },
        (error) => { clearTimeout(timer); reject(error); },
      );
    });
  }

  /** No chunk of the file read or being read yet. */
  private isFirstRead(): boolean {
    return this.totalBytesRead === 0 && this.fills.size === 0 && this.cache.getCachedRanges(this.sourceKey).length === 0;
  }

  /**
   * Reads a chunk of a browser file in pieces, into a fill that readers can wait on: from the
   * wanted byte on first. Used where a reader waits inside the chunk, and for the file's first
   * read (the engine opening it asks for its first 512 KiB); other chunks are read whole.
   */
  private async fillChunk(chunkOffset: number, length: number, wanted: number): Promise<ArrayBuffer> {
    const reading = readChunk(this.file as unknown as Blob, chunkOffset, length, wanted - chunkOffset,
      (fill) => this.piecesMayGoOn([fill]), FIRST_PIECE_BYTES);
    this.fills.set(chunkOffset, reading);
    const { fill } = reading;
    try {
      await fill.done;
      return fill.answer();
    } finally {
      if (this.fills.get(chunkOffset) === reading) this.fills.delete(chunkOffset);
    }
  }

  /**
   * The error a failed chunk read raises. Time-outs and files the browser revoked carry the
   * advice to pick the file again and are reported once through the revoked callback; any
   * other failure keeps its own message.
   */
  private chunkFailure(error: unknown, offset: number, length: number): Error {
    let failure: Error;
    if (error instanceof ChunkTimeoutError) failure = error;
    else if (isRevokedFileError(error)) {
      failure = new Error(`FileSource read failed at offset=${offset} length=${length} — file handle revoked by browser; user must re-pick the file (${messageOf(error)})`);
    } else {
      return new Error(`FileSource read failed at offset=${offset} length=${length}: ${messageOf(error)}`);
    }
    if (!this.revokedFired) {
      this.revokedFired = true;
      this.onRevoked?.({ offset, length, reason: failure.message });
    }
    return failure;
  }

  private noteBytesRead(bytes: number): void {
    const now = Date.now();
    if (this.readStartTime === 0) {
      this.readStartTime = now;
      this.lastSpeedTime = now;
    }
    this.totalBytesRead += bytes;
    if (now - this.lastSpeedTime >= SPEED_SAMPLE_MS) {
      this.currentReadSpeed = (this.totalBytesRead - this.lastSpeedBytes) / ((now - this.lastSpeedTime) / 1000);
      this.lastSpeedBytes = this.totalBytesRead;
      this.lastSpeedTime = now;
    }
  }

  /** Sleeps while a demand read happened in the last 200 ms, at most 50 x 30 ms. */
  private waitForDemandReads(): Promise<void> {
    return waitForQuiet(() => this.cache.msSinceDemandRead());
  }

  private startPreload(): void {
    this.preloadPromise = this.preload().finally(() => {
      this.preloadPromise = null;
      if (!this.preloadComplete) {
        this.preloadComplete = true;
        this.onPreloadComplete?.();
      }
    });
  }

  private async preload(): Promise<void> {
    const chunkCount = Math.ceil(this.size / CHUNK_SIZE);
    const at = this.duration > 0 && this.currentTime >= 0
      ? ` (time: ${this.currentTime.toFixed(2)}s / ${this.duration.toFixed(2)}s)` : '';
    log.debug(`Starting preload for file: ${this.file.name} around offset 0${at} (${this.size} bytes)`);
    const capacity = this.cache.getMaxSize();
    const wholeFile = this.fullFilePreload && capacity > 0 && this.size < WHOLE_FILE_SHARE * capacity;
    const last = wholeFile ? chunkCount : Math.min(HEAD_PRELOAD_CHUNKS, chunkCount);
    try {
      // The engine's first read, issued as the size is answered, comes first.
      await sleep(0);
      if (this.readsInPieces && typeof (this.file as unknown as Blob).stream === 'function') {
        await this.streamPreload(Math.min(this.size, last * CHUNK_SIZE));
        return;
      }
      for (let chunk = 0; chunk < last; chunk++) {
        if (this.closed) return;
        const utilisation = this.cache.getUtilization();
        if (utilisation >= PRELOAD_STOP_UTILISATION) {
          log.debug(`Cache nearly full (${utilisation.toFixed(1)}%), stopping preload`);
          return;
        }
        const chunkOffset = chunk * CHUNK_SIZE;
        if (this.cache.get(this.sourceKey, chunkOffset, this.chunkLength(chunkOffset))) continue;
        await this.waitForDemandReads();
        if (this.closed) return;
        await this.fetchChunk(chunkOffset);
      }
    } catch (error) {
      log.error(`Failed to preload file: ${this.file.name}`, error);
    }
  }

  /**
   * The preload of a file the browser picked: every run of chunks before `end` neither cached
   * nor on its way is streamed (see `streamChunks`). Readers of a chunk the stream has claimed
   * wait for its bytes; the stream holds while reads elsewhere wait for the file.
   */
  private async streamPreload(end: number): Promise<void> {
    const target: ChunkStreamTarget = {
      claim: (offset, length) => this.claimStreamedChunk(offset, length),
      complete: (offset, fill) => {
        if (!this.closed) this.cache.set(this.sourceKey, offset, fill.length, fill.data);
      },
      mayGoOn: (fills) => this.streamMayGoOn(fills),
      shouldStop: () => this.closed || this.cache.getUtilization() >= PRELOAD_STOP_UTILISATION,
      counted: (bytes) => this.noteBytesRead(bytes),
      timeout: (offset, length) => new ChunkTimeoutError(timeoutMessage(offset, length)),
    };
    const options = { chunkSize: CHUNK_SIZE, lookahead: STREAM_LOOKAHEAD_CHUNKS, pieceTimeoutMs: CHUNK_TIMEOUT_MS };
    let offset = 0;
    while (offset < end && !target.shouldStop()) {
      const taken = await this.takeOverPieces(offset);
      if (!taken && !this.chunkOnHand(offset)) await this.pieceReadsDone();
      const ended = taken || (!this.chunkOnHand(offset) && !this.closed)
        ? await streamChunks(this.file as unknown as Blob, offset, end, options, target, () => this.closed, taken ?? undefined)
        : offset;
      offset = ended > offset ? ended : offset + CHUNK_SIZE;
    }
  }

  /**
   * The chunk at `offset` when it is being read in pieces from its start (the open's first
   * chunk): its later pieces are left to the stream, which starts at the chunk's start and fills
   * the rest. A stream starts about as slowly as three 512 KiB slices read one after another, so it
   * had better start at once.
   */
  private async takeOverPieces(offset: number): Promise<TakenChunk | null> {
    const reading = this.fills.get(offset);
    const filled = reading && !reading.streamed ? await reading.handOver?.() ?? null : null;
    if (!reading || filled === null || this.fills.get(offset) !== reading) return null;
    reading.streamed = true;
    return { offset, fill: reading.fill, filled };
  }

  /**
   * The stream's next piece waits while reads of their own (a seek's, one chunk after another) came
   * within 200 ms, at most 50 x 30 ms, unless a reader waits for the stream (looked at again as
   * soon as a read starts waiting): a piece between two of them would hold the second back. Then
   * it waits as any chunk's later pieces do.
   */
  private async streamMayGoOn(fills: readonly ChunkFill[]): Promise<void> {
    await waitForQuiet(() => monotonicMs() - this.lastOwnDemandRead,
      () => this.closed || fills.some((fill) => fill.hasWaiters), (ms) => this.waitingChangeOr(ms));
    await this.piecesMayGoOn(fills);
  }

  /**
   * Settles once the chunks being read in pieces have come (or failed): the browser serves a
   * stream's reads and slices of the same file one after another, so their remaining pieces, a
   * few slices that readers are about to want, would otherwise queue behind the stream.
   */
  private async pieceReadsDone(): Promise<void> {
    const reading = [...this.fills.values()].filter((f) => !f.streamed).map((f) => f.fill.done.catch(() => {}));
    await Promise.all(reading);
  }

  /** Whether the chunk at `offset` is cached or on its way. */
  private chunkOnHand(offset: number): boolean {
    const length = this.chunkLength(offset);
    return this.cache.get(this.sourceKey, offset, length) !== null || this.fills.has(offset)
      || this.cache.isReading(entryKey(this.sourceKey, offset, length));
  }

  /**
   * A fill for the stream to read the chunk at `offset` into, which readers of the chunk share
   * like any chunk read; null when the chunk is cached or on its way.
   */
  private claimStreamedChunk(offset: number, length: number): ChunkFill | null {
    if (this.chunkOnHand(offset)) return null;
    const fill = new ChunkFill(length);
    const reading = { fill, stop: () => {}, streamed: true };  // the stream stops itself once the source is closed
    this.fills.set(offset, reading);
    const data = fill.done.then(
      () => fill.answer(),
      (error: unknown) => { throw this.chunkFailure(error, offset, length); },
    ).finally(() => {
      if (this.fills.get(offset) === reading) this.fills.delete(offset);
    });
    this.cache.sharedRead(entryKey(this.sourceKey, offset, length), () => data).catch(() => {});
    return fill;
  }
}
