// The frame drawn at each tick: in order through a late tick, the newest once the missed ones are
// too late, nothing older than the picture on screen.
import { describe, expect, it } from 'vitest';
import { dueFrame, lateFrameLimit } from './due_frame';

const I30 = 1 / 30;
const frames30 = (from: number, count: number) => Array.from({ length: count }, (_, k) => (from + k) * I30);

describe('dueFrame', () => {
  it.each([
    // [case, frame times, t, last on screen, expected index, refused]
    ['one frame due on time', frames30(1, 6), 1 * I30 + 0.002, 0, 0, 0],
    ['a tick one refresh late draws the missed frame, not the next', frames30(1, 6), 2 * I30 + 0.004, 0, 0, 0],
    ['a frame due within 5 ms counts as due', frames30(1, 6), I30 - 0.004, 0, 0, 0],
    ['missed frames older than the late limit are passed over', frames30(1, 6), 4 * I30 + 0.001, 0, 2, 0],
    ['every due frame too late: the newest due one', frames30(1, 3), 10 * I30, 0, 2, 0],
    ['frames older than the picture on screen are refused', [0.1, 0.2, 0.3], 0.31, 0.25, 2, 2],
    ['nothing due yet: the head within one interval', [0.2], 0.2 - I30 + 0.001, 0.1, 0, 0],
    ['nothing due and the head further away: none', [0.3], 0.2, 0.1, -1, 0],
  ])('%s', (_, times, t, last, index, refused) => {
    expect(dueFrame(times, t, last, 1.5 * I30, I30)).toEqual({ index, refused });
  });

  it.each([0, 0.004, 0.008, 0.012, 0.016])('shows every frame of 30 fps on 60 Hz ticks (phase %s s), every fourth tick a refresh late', (phase) => {
    const times = frames30(0, 300);
    const queue = [...times];
    const shown: number[] = [];
    let last = -1;
    let now = phase;
    for (let tick = 0; queue.length > 0 && tick < 1_000; tick++) {
      now += tick % 4 === 3 ? 2 / 60 : 1 / 60;
      const { index } = dueFrame(queue, now, last, 1.5 * I30, I30);
      if (index < 0) continue;
      queue.splice(0, index);
      last = queue.shift()!;
      shown.push(last);
    }
    expect(shown).toEqual(times);
  });

  it('bounds the lateness by frame intervals and by 0.1 s', () => {
    expect(lateFrameLimit(1 / 60)).toBeCloseTo(2 / 60);
    expect(lateFrameLimit(1 / 24)).toBeCloseTo(0.0833, 3);
    expect(lateFrameLimit(1 / 10)).toBe(0.1);
  });
});
