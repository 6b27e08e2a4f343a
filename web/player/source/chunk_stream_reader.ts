// Reads a run of consecutive chunks of a file the browser picked through one stream of the file:
// Chromium streams a file at 190-250 MB/s where chunk-sized slices read one after another reach
// 60-100 MB/s. Each chunk fills a fill that readers wait on, claimed just before the stream
// reaches it and up to `lookahead` chunks ahead, so a reader running close behind (or just ahead
// of) the stream waits for it instead of reading the same bytes again. Between pieces the
// stream waits for `mayGoOn`, which holds it while reads elsewhere wait for the file. The stream
// is read into one kept buffer where the browser allows it (a byte stream): each piece a fresh
// buffer halved the rate, its first touch of fresh memory costing more than the copy.
import { ChunkFill } from './chunk_fill';

export interface ChunkStreamTarget {
  /** The fill for the chunk at `offset`, where readers find it; null when it needs no read (the run ends before it). */
  claim(offset: number, length: number): ChunkFill | null;
  /** The chunk at `offset` came whole. */
  complete(offset: number, fill: ChunkFill): void;
  /** Settles when the stream may read its next piece; `fills` are the chunks it has claimed. */
  mayGoOn(fills: readonly ChunkFill[]): Promise<void>;
  /** Whether the run should end after the chunk that just came (a full cache, a closed source). */
  shouldStop(): boolean;
  /** Bytes that came from the file. */
  counted(bytes: number): void;
  /** The error for a piece that did not come within the time-out, for the chunk it was for. */
  timeout(offset: number, length: number): Error;
}

export interface ChunkStreamOptions {
  chunkSize: number;
  /** Chunks claimed beyond the one being read. */
  lookahead: number;
  pieceTimeoutMs: number;
}

/** The kept buffer a byte stream is read into. */
const STAGING_BYTES = 524_288;

interface Claimed {
  offset: number;
  fill: ChunkFill;
  written: number;
}

/**
 * A chunk whose fill the stream completes: the stream starts at the chunk's start and writes its
 * bytes from `filled` on (relative to the chunk), passing over those the fill has.
 */
export interface TakenChunk {
  offset: number;
  fill: ChunkFill;
  filled: number;
}

/**
 * Streams the chunks of [from, end) (`from` a chunk boundary) until a chunk needs no read, the
 * target says stop, or `stopped()` holds; answers where the run ended. A failure fails every
 * claimed fill and is thrown; a file that ends early ends its claimed fills short. With `taken`
 * (the chunk at `from`) the stream still starts at that chunk's start: Chromium starts a stream of
 * a whole in-memory file at once but one of a slice of it in about 3 ms per MB the slice holds
 * (20-40 ms for most of a 7 MB file), while re-reading the few hundred KiB the fill has costs a
 * millisecond or two (a file on disk starts a stream in about 2 ms from any offset).
 */
export async function streamChunks(blob: Blob, from: number, end: number, options: ChunkStreamOptions,
  target: ChunkStreamTarget, stopped: () => boolean, taken?: TakenChunk): Promise<number> {
  const { chunkSize } = options;
  const claimed: Claimed[] = taken ? [{ offset: taken.offset, fill: taken.fill, written: taken.filled }] : [];
  let next = taken ? taken.offset + taken.fill.length : from;  // the first chunk not claimed yet
  const claimAhead = (): boolean => {
    while (next < end && claimed.length <= options.lookahead) {
      const length = Math.min(end, next + chunkSize) - next;
      const fill = target.claim(next, length);
      if (!fill) return false;
      claimed.push({ offset: next, fill, written: 0 });
      next += length;
    }
    return true;
  };
  let open = claimAhead();
  if (claimed.length === 0) return from;
  let passOver = taken ? taken.filled : 0;  // bytes at the stream's start that the taken fill has
  const reader = pieceReader(blob.slice(from, end).stream());
  try {
    while (claimed.length > 0) {
      await target.mayGoOn(claimed.map((c) => c.fill));
      if (stopped()) break;
      const { done, value } = await readPiece(reader, options.pieceTimeoutMs,
        () => target.timeout(claimed[0].offset, claimed[0].fill.length));
      if (done) break;  // the file ended early: the claimed fills end short below
      target.counted(value.length);
      let piece = value.subarray(Math.min(passOver, value.length));
      passOver -= value.length - piece.length;
      while (piece.length > 0 && claimed.length > 0) {
        const current = claimed[0];
        const part = piece.subarray(0, current.fill.length - current.written);
        current.fill.write(current.written, part);
        current.written += part.length;
        piece = piece.subarray(part.length);
        if (current.written < current.fill.length) continue;
        claimed.shift();
        current.fill.finish();
        target.complete(current.offset, current.fill);
        if (target.shouldStop()) open = false;
        if (open) open = claimAhead();
      }
    }
  } catch (error) {
    for (const { fill } of claimed) fill.fail(error);
    claimed.length = 0;
    throw error;
  } finally {
    for (const { fill } of claimed) fill.finish();
    reader.cancel();
  }
  return next;
}

interface PieceReader {
  /** The next piece, valid until the next call. */
  read(): Promise<ReadableStreamReadResult<Uint8Array>>;
  cancel(): void;
}

/** Reads a byte stream into one kept buffer, any other stream as it gives its pieces. */
function pieceReader(stream: ReadableStream<Uint8Array>): PieceReader {
  let byob: ReadableStreamBYOBReader | null = null;
  try {
    byob = stream.getReader({ mode: 'byob' });
  } catch {
    // not a byte stream
  }
  if (!byob) {
    const reader = stream.getReader();
    return { read: () => reader.read(), cancel: () => { reader.cancel().catch(() => {}); } };
  }
  const bytes = byob;
  let staging = new Uint8Array(STAGING_BYTES);
  return {
    async read() {
      const result = await bytes.read(staging);
      // The buffer comes back moved: it is kept for the next read.
      if (result.value) staging = new Uint8Array(result.value.buffer);
      return result.done ? { done: true, value: undefined } : { done: false, value: result.value! };
    },
    cancel: () => { bytes.cancel().catch(() => {}); },
  };
}

async function readPiece(reader: PieceReader, timeoutMs: number,
  timeout: () => Error): Promise<ReadableStreamReadResult<Uint8Array>> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    return await Promise.race([
      reader.read(),
      new Promise<never>((_, reject) => { timer = setTimeout(() => reject(timeout()), timeoutMs); }),
    ]);
  } finally {
    clearTimeout(timer);
  }
}
