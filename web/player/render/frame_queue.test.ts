import { describe, expect, it } from 'vitest';
import { FrameQueue, QUEUE_REFUSE_AT } from './frame_queue';

class Frame {
  closed = 0;
  constructor(readonly timestamp: number) {}
  close() { this.closed++; }
}

const asFrame = (f: Frame) => f as unknown as VideoFrame;

describe('FrameQueue', () => {
  it('keeps frames in time order, equal times in arrival order', () => {
    const queue = new FrameQueue();
    const frames = [30, 10, 20, 10, 40].map((t) => new Frame(t));
    frames.forEach((f) => queue.push(asFrame(f)));
    expect(queue.frames).toEqual([frames[1], frames[3], frames[2], frames[0], frames[4]]);
  });

  it('closes every frame it drops, splices or clears, exactly once, and refuses past its limit', () => {
    const queue = new FrameQueue();
    const frames = Array.from({ length: QUEUE_REFUSE_AT }, (_, i) => new Frame(i));
    frames.forEach((f) => queue.push(asFrame(f)));
    const extra = new Frame(5_000);
    expect(queue.push(asFrame(extra))).toBe(false);
    expect(extra.closed).toBe(1);
    expect(queue.dropOlderThan(100)).toBe(100);
    expect(queue.dropFrom(1_000)).toBe(QUEUE_REFUSE_AT - 1_000);
    const taken = queue.take(0);
    queue.clear();
    expect(frames.filter((f) => f.closed !== 1)).toEqual([taken]);
    expect((taken as unknown as Frame).closed).toBe(0);
  });
});
