/** An in-memory file with the `slice().arrayBuffer()` interface that records every range read. */

export class CountingFile {
  readonly reads: [number, number][] = [];
  failAfter = Infinity;

  constructor(private readonly bytes: Uint8Array) {}

  get size(): number {
    return this.bytes.length;
  }

  slice(start: number, end: number): { arrayBuffer(): Promise<ArrayBuffer> } {
    this.reads.push([start, end]);
    const fail = this.reads.length > this.failAfter;
    const copy = this.bytes.slice(start, end);
    return {
      arrayBuffer: () => (fail ? Promise.reject(new Error('read failed')) : Promise.resolve(copy.buffer))
    };
  }
}
