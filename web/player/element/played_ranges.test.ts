import { describe, expect, it } from 'vitest';
import { PlayedRanges } from './played_ranges';

/** Notes every 1/60 s from `from` to `to`. */
function play(played: PlayedRanges, from: number, to: number) {
  for (let t = from; t <= to + 1e-9; t += 1 / 60) played.note(t);
}

describe('PlayedRanges', () => {
  it.each([
    ['one stretch', [[0, 5]], [[0, 5]]],
    ['a seek back plays a second range before the first', [[10, 15], [2, 4]], [[2, 4], [10, 15]]],
    ['a seek back that plays into the first range joins it', [[10, 15], [8, 12]], [[8, 15]]],
    ['playing over two ranges merges all three', [[0, 2], [5, 7], [1, 6]], [[0, 7]]],
    ['a seek forward past the end starts a new range', [[0, 3], [20, 22]], [[0, 3], [20, 22]]],
  ])('%s', (_name, stretches, expected) => {
    const played = new PlayedRanges();
    for (const [from, to] of stretches) {
      played.interrupt();
      play(played, from, to);
    }
    const ranges = played.ranges();
    expect(ranges).toHaveLength(expected.length);
    ranges.forEach(([start, end], i) => {
      expect(start).toBeCloseTo(expected[i][0], 5);
      expect(end).toBeCloseTo(expected[i][1], 5);
    });
  });

  it('grows the current range over a gap between notes while playing on', () => {
    const played = new PlayedRanges();
    for (const t of [0, 0.2, 1.9, 2.5]) played.note(t);
    expect(played.ranges()).toEqual([[0, 2.5]]);
  });

  it('keeps one range for a minute of playback after a seek back, with no zero-length entries', () => {
    const played = new PlayedRanges();
    play(played, 30, 40);
    played.interrupt();
    play(played, 5, 65);
    expect(played.ranges()).toHaveLength(1);
    expect((played as unknown as { list: unknown[] }).list).toHaveLength(1);
  });
});
