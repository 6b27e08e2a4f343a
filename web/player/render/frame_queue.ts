// Decoded frames waiting for presentation, sorted by timestamp. Every frame that leaves the
// queue other than by `take` is closed here, exactly once.
export const MAX_FRAME_QUEUE = 120;
export const QUEUE_REFUSE_AT = MAX_FRAME_QUEUE * 10;

export class FrameQueue {
  readonly frames: VideoFrame[] = [];

  get length(): number { return this.frames.length; }
  get head(): VideoFrame | undefined { return this.frames[0]; }

  /** Inserts after every frame with a timestamp <= its own; false (frame closed) when full. */
  push(frame: VideoFrame): boolean {
    if (this.frames.length >= QUEUE_REFUSE_AT) {
      frame.close();
      return false;
    }
    const frames = this.frames;
    if (frames.length === 0 || frame.timestamp >= frames[frames.length - 1].timestamp) {
      frames.push(frame);
      return true;
    }
    let lo = 0;
    let hi = frames.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (frames[mid].timestamp <= frame.timestamp) lo = mid + 1;
      else hi = mid;
    }
    frames.splice(lo, 0, frame);
    return true;
  }

  /** Removes and answers the frame at `index` (the caller owns it). */
  take(index: number): VideoFrame {
    return this.frames.splice(index, 1)[0];
  }

  /** Closes the first `count` frames; answers how many. */
  dropFirst(count: number): number {
    const dropped = this.frames.splice(0, Math.max(0, count));
    for (const frame of dropped) frame.close();
    return dropped.length;
  }

  /** Closes head frames older than `timeUs`; answers how many. */
  dropOlderThan(timeUs: number): number {
    let n = 0;
    while (n < this.frames.length && this.frames[n].timestamp < timeUs) n++;
    return this.dropFirst(n);
  }

  /** Closes queued frames at or after `timeUs`; earlier ones stay. */
  dropFrom(timeUs: number): number {
    const index = this.frames.findIndex((f) => f.timestamp >= timeUs);
    if (index < 0) return 0;
    const dropped = this.frames.splice(index);
    for (const frame of dropped) frame.close();
    return dropped.length;
  }

  clear(): void {
    this.dropFirst(this.frames.length);
  }
}
