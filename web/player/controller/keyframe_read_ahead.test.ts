// Key frames read ahead: reads inside a span are answered from it (short where it ends), anything
// else falls through to the source, and what the index states cannot make a read unbounded.
import { describe, expect, it } from 'vitest';
import { KeyframeReadAhead } from './keyframe_read_ahead';

const SIZE = 8 << 20;

/** An 8 MiB file whose byte i is i % 251; reads past its end are clipped, one at offset 666 fails. */
function source() {
  const asked: Array<[number, number]> = [];
  const read = async (offset: number, length: number) => {
    asked.push([offset, length]);
    if (offset === 666) throw new Error('disk gone');
    const end = Math.min(SIZE, offset + length);
    return Uint8Array.from({ length: Math.max(0, end - offset) }, (_v, i) => (offset + i) % 251);
  };
  return { read, asked };
}

describe('key frames read ahead', () => {
  it.each([
    // span offset, size, read offset, length -> bytes answered (null: not from the spans)
    ['inside a sized span', 1000, 500, 1200, 100, 100],
    ['up to the end of the span', 1000, 500, 1000 + 500 + 65_536 - 10, 100, 10],
    ['before the span', 1000, 500, 999, 10, null],
    ['an unsized span reads 512 KiB', 0, 0, 524_287, 8, 1],
    ['a span clipped at the end of the file', SIZE - 100, 500, SIZE - 50, 100, 50],
    ['past what the clipped span holds', SIZE - 100, 500, SIZE, 100, null],
    ['a span whose read failed', 666, 10, 670, 4, null],
  ])('%s', async (_, offset, size, at, length, answered) => {
    const { read } = source();
    const ahead = new KeyframeReadAhead(read, 4);
    ahead.add(offset, size);
    const bytes = await ahead.take(at, length);
    expect(bytes?.length ?? null).toBe(answered);
    if (bytes && bytes.length > 0) expect(bytes[0]).toBe(at % 251);
  });

  it('reads each span once, at most 4 MiB whatever the index says, and keeps the newest spans', async () => {
    const { read, asked } = source();
    const ahead = new KeyframeReadAhead(read, 2);
    ahead.add(0, 2 ** 30);
    ahead.add(100, 10); // its start lies in the first span
    expect(asked).toEqual([[0, 4_194_304]]);
    ahead.add(5_000_000, 10);
    ahead.add(6_000_000, 10);
    expect(await ahead.take(0, 8)).toBeNull(); // the oldest went
    expect(await ahead.take(6_000_000, 8)).not.toBeNull();
    ahead.clear();
    expect(await ahead.take(6_000_000, 8)).toBeNull();
  });
});
