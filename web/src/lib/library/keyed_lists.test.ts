import { describe, expect, it } from 'vitest';
import { KeyedLists } from './keyed_lists';

/** The values listed under `key`, in order. */
function listed(lists: KeyedLists, key: number): number[] {
  const found = lists.find(key);
  if (found < 0) return [];
  const values: number[] = [];
  for (let place = lists.start(found); place < lists.end(found); place++) values.push(lists.value(place));
  return values;
}

describe('KeyedLists', () => {
  // Many keys that differ only in their high 32 bits (their probe runs cross), keys near 2^53, and
  // enough keys for the table to grow while counting.
  const keys = [0, 7, 2 ** 52 + 3, ...Array.from({ length: 100 }, (_, i) => (i + 1) * 2 ** 32 + 7), ...Array.from({ length: 300 }, (_, i) => 1000 + i * 97)];

  it.each([
    ['hashed', 0],
    ['direct', 40000]
  ])('keeps each key its own values in the order added (%s keys)', (_, directKeys) => {
    const lists = new KeyedLists(directKeys);
    const used = directKeys === 0 ? keys : keys.filter((key) => key < directKeys);
    for (const round of [0, 1]) {
      used.forEach((key, at) => {
        lists.add(key, at * 10 + round);
        if (at % 3 === 0) lists.add(key, at * 10 + 5);
      });
      if (round === 0) lists.seal();
    }
    used.forEach((key, at) => expect(listed(lists, key)).toEqual(at % 3 === 0 ? [at * 10 + 1, at * 10 + 5] : [at * 10 + 1]));
    expect(listed(lists, 5)).toEqual([]);
  });

  it('refuses an entry that was not counted, and a direct key out of range', () => {
    const lists = new KeyedLists();
    lists.add(2 ** 32 + 1, 0);
    lists.seal();
    lists.add(2 ** 32 + 1, 1, 9);
    expect(lists.extra(lists.start(lists.find(2 ** 32 + 1)))).toBe(9);
    expect(() => lists.add(2 ** 32 + 1, 2)).toThrow(/more entries/);
    expect(() => lists.add(1, 2)).toThrow(/more entries/);
    expect(() => new KeyedLists(10).add(10, 0)).toThrow(/not below 10/);
  });
});
