// One chunk on its way from the file: its buffer fills piece by piece, and a reader waits only
// until the bytes it asks for are in, not for the whole chunk.

interface Waiter {
  from: number;
  to: number;
  resolve: () => void;
  reject: (error: unknown) => void;
}

export class ChunkFill {
  /** The chunk's buffer; once the fill is complete it is the cached chunk itself. */
  readonly data: ArrayBuffer;
  private readonly bytes: Uint8Array;
  /** Filled ranges relative to the chunk, sorted and merged. */
  private ranges: Array<[number, number]> = [];
  private waiters: Waiter[] = [];
  private ended = false;
  private failure: { error: unknown } | null = null;
  /** Settles when the fill ends: resolved whole or short, rejected when it fails. */
  readonly done: Promise<void>;
  private settle!: { resolve: () => void; reject: (error: unknown) => void };

  constructor(readonly length: number) {
    this.data = new ArrayBuffer(length);
    this.bytes = new Uint8Array(this.data);
    this.done = new Promise<void>((resolve, reject) => { this.settle = { resolve, reject }; });
    this.done.catch(() => {});  // a failure nobody waits for is no fault of its own
  }

  /** Copies `piece` to `at` (relative to the chunk) and wakes the readers it completes. */
  write(at: number, piece: Uint8Array): void {
    if (this.ended || piece.length === 0) return;
    if (at < 0 || at + piece.length > this.length) {
      throw new RangeError(`Chunk piece [${at}, ${at + piece.length}) outside the chunk's ${this.length} bytes`);
    }
    this.bytes.set(piece, at);
    this.addRange(at, at + piece.length);
    this.waiters = this.waiters.filter((waiter) => {
      if (!this.has(waiter.from, waiter.to)) return true;
      waiter.resolve();
      return false;
    });
  }

  /** Whether [from, to) (relative to the chunk) is filled. */
  has(from: number, to: number): boolean {
    if (to <= from) return true;
    return this.ranges.some(([start, end]) => start <= from && to <= end);
  }

  /** Whether a reader waits for bytes not in yet. */
  get hasWaiters(): boolean {
    return this.waiters.length > 0;
  }

  /** Whether the fill has ended (whole, short or failed). */
  get isEnded(): boolean {
    return this.ended;
  }

  /** Bytes filled contiguously from the chunk's start. */
  filledFromStart(): number {
    const first = this.ranges[0];
    return first && first[0] === 0 ? first[1] : 0;
  }

  /** What an ended fill answers: the whole buffer, or a copy of the bytes it holds from the chunk's start (a short fill). */
  answer(): ArrayBuffer {
    const filled = this.filledFromStart();
    return filled === this.length ? this.data : this.data.slice(0, filled);
  }

  /**
   * Settles once [from, to) is filled, or when the fill ends without it (the caller checks
   * `has`); rejects when the fill fails first.
   */
  whenFilled(from: number, to: number): Promise<void> {
    if (this.has(from, to)) return Promise.resolve();
    if (this.failure) return Promise.reject(this.failure.error);
    if (this.ended) return Promise.resolve();
    return new Promise((resolve, reject) => this.waiters.push({ from, to, resolve, reject }));
  }

  /** Ends the fill (whole or short): every reader still waiting is woken. */
  finish(): void {
    this.ended = true;
    for (const waiter of this.waiters) waiter.resolve();
    this.waiters = [];
    this.settle.resolve();
  }

  /** Ends the fill with an error for every reader still waiting. */
  fail(error: unknown): void {
    if (this.ended) return;
    this.ended = true;
    this.failure = { error };
    for (const waiter of this.waiters) waiter.reject(error);
    this.waiters = [];
    this.settle.reject(error);
  }

  private addRange(from: number, to: number): void {
    const merged: Array<[number, number]> = [];
    let next: [number, number] = [from, to];
    for (const range of this.ranges) {
      if (range[1] < next[0]) merged.push(range);
      else if (next[1] < range[0]) {
        merged.push(next);
        next = range;
      } else next = [Math.min(range[0], next[0]), Math.max(range[1], next[1])];
    }
    merged.push(next);
    this.ranges = merged;
  }
}
