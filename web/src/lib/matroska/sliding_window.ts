/**
 * One buffer of file bytes at a file offset. Reads go through `cover`, which reloads the
 * buffer at the asked offset when the asked span is not inside it, so memory stays at one
 * window however large the file is. An abort signal is checked before every read.
 */

import { readRange, type RangeReadable } from './matroska_file';

export class SlidingWindow {
  bytes: Uint8Array = new Uint8Array(0);
  /** File offset of `bytes[0]`. */
  offset = 0;
  /** Number of range reads made so far. */
  reads = 0;
  /** Set once a read failed or the signal aborted; every later `cover` answers false. */
  stopped = false;

  constructor(
    private readonly file: RangeReadable,
    private readonly windowBytes: number,
    private readonly signal?: AbortSignal
  ) {}

  /**
   * Makes [fileOffset, fileOffset + length) available, cut at the end of the file. Answers
   * false when the span is larger than a window, the read fails, or the walk was aborted.
   */
  async cover(fileOffset: number, length: number): Promise<boolean> {
    const wantedEnd = Math.min(this.file.size, fileOffset + length);
    if (fileOffset >= this.offset && wantedEnd <= this.offset + this.bytes.length) return true;
    if (this.stopped || length > this.windowBytes || fileOffset < 0 || fileOffset >= this.file.size) return false;
    if (this.signal?.aborted) {
      this.stopped = true;
      return false;
    }
    this.reads += 1;
    const bytes = await readRange(this.file, fileOffset, this.windowBytes);
    if (!bytes || this.signal?.aborted) {
      this.stopped = true;
      return false;
    }
    this.bytes = bytes;
    this.offset = fileOffset;
    return fileOffset + bytes.length >= wantedEnd;
  }

  /** Position of a file offset inside `bytes` (valid after a successful `cover`). */
  at(fileOffset: number): number {
    return fileOffset - this.offset;
  }
}
