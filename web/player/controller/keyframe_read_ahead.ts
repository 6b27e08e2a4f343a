// Key frames read ahead of the engine. The thumbnail context reads one key frame at a time, and
// while a medium plays each read from the file waits its turn behind playback's reads; where the
// index tells where the next thumbnails' key frames lie, their bytes are read at the same time
// (through the same source, which still waits for playback's reads), and the engine's reads find
// them in memory. A read the spans do not cover goes to the source as before.

/** Bytes read from a key frame's offset when the index gives no size (FFmpeg's I/O buffer). */
const UNSIZED_SPAN_BYTES = 524_288;
/** Read past a key frame of known size: the container's own bytes around it. */
const SPAN_MARGIN_BYTES = 65_536;
/** A span is never longer than this, whatever size the index states. */
const MAX_SPAN_BYTES = 4_194_304;

interface Span {
  offset: number;
  end: number;
  data: Promise<Uint8Array | null>;
}

export type SpanRead = (offset: number, length: number) => Promise<ArrayBuffer | Uint8Array>;

export class KeyframeReadAhead {
  private spans: Span[] = [];

  /** At most `limit` spans are kept (the oldest goes first). */
  constructor(private readonly read: SpanRead, private readonly limit: number) {}

  /** Starts reading the key frame at `offset` of `size` bytes (0: not known) unless a span holds its start. */
  add(offset: number, size: number): void {
    if (!(Number.isSafeInteger(offset) && offset >= 0) || this.spanAt(offset)) return;
    const length = Math.min(MAX_SPAN_BYTES, size > 0 ? size + SPAN_MARGIN_BYTES : UNSIZED_SPAN_BYTES);
    const data = this.read(offset, length).then(
      (bytes) => (bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)),
      () => null, // the engine's own read of these bytes meets the failure and reports it
    );
    this.spans.push({ offset, end: offset + length, data });
    if (this.spans.length > this.limit) this.spans.shift();
  }

  /**
   * The bytes from `offset` on, at most `length` of them, where a span read ahead holds them
   * (fewer than asked where the span ends: the engine asks again); null where none does.
   */
  async take(offset: number, length: number): Promise<Uint8Array | null> {
    const span = this.spanAt(offset);
    if (!span || !(length > 0)) return null;
    const data = await span.data;
    const from = offset - span.offset;
    if (!data || from >= data.byteLength) return null;
    return data.subarray(from, Math.min(data.byteLength, from + length));
  }

  clear(): void {
    this.spans = [];
  }

  private spanAt(offset: number): Span | undefined {
    return this.spans.find((span) => span.offset <= offset && offset < span.end);
  }
}
