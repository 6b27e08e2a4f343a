import { describe, expect, it } from 'vitest';
import { childElements, readElementHeader, readElementId, readSigned16, readText, readUnsigned, readVint } from './ebml_reader';
import { el, sizeBytes, unknownSize } from './test_support/ebml_builder';

describe('EBML primitives', () => {
  it.each([
    ['1-byte ID', [0xa3], 0xa3, 1],
    ['4-byte ID keeps marker bits', [0x1f, 0x43, 0xb6, 0x75], 0x1f43b675, 4],
    ['first byte below 0x10', [0x0f, 0, 0, 0, 0], null, 0],
    ['ID past the end', [0x1a, 0x45], null, 0]
  ])('element ID: %s', (_name, bytes, id, length) => {
    const read = readElementId(Uint8Array.from(bytes), 0);
    expect(read).toEqual(id === null ? null : { id, length });
  });

  it.each([
    ['1 byte', [0x81], 1, 1, false],
    ['2 bytes', [0x40, 0x02], 2, 2, false],
    ['largest safe integer', [...sizeBytes(2 ** 53 - 1, 8)], 2 ** 53 - 1, 8, false],
    ['just above the safe range is never rounded into a file offset', [...sizeBytes(2n ** 53n + 1n, 8)], Infinity, 8, false],
    ['8-byte all-ones mark', [...unknownSize(8)], Infinity, 8, true],
    ['1-byte all-ones mark', [0xff], 127, 1, true]
  ])('size: %s', (_name, bytes, value, length, allOnes) => {
    expect(readVint(Uint8Array.from(bytes), 0)).toEqual({ value, length, allOnes });
  });

  it('rejects a zero first byte and a size past the end', () => {
    expect(readVint(Uint8Array.of(0), 0)).toBeNull();
    expect(readVint(Uint8Array.of(0x10, 1), 0)).toBeNull();
  });

  it('an all-ones size is unknown, never a length', () => {
    const header = readElementHeader(el(0x1f43b675, [], unknownSize(8)), 0);
    expect(header).toMatchObject({ unknownSize: true, dataStart: 12 });
    expect(header?.size).toBeNaN();
  });

  it('reads integers and text', () => {
    const bytes = Uint8Array.of(0xff, 0xfe, 0x01, 0x02, 0x03, 0xef, 0xbb, 0xbf, 0x41, 0xc3);
    expect(readSigned16(bytes, 0)).toBe(-2);
    expect(readSigned16(bytes, 9)).toBe(0);
    expect(readUnsigned(bytes, 2, 3)).toBe(0x010203);
    expect(readUnsigned(bytes, 8, 5)).toBe(0);
    expect(readText(bytes, 5, 5)).toBe('A\ufffd');
  });

  it('child walk stops at a child running past its parent, an unknown size and the step limit', () => {
    const a = el(0x81, ['a']);
    const long = el(0x82, ['bbbb']);
    const parent = Uint8Array.from([...a, ...long]);
    expect([...childElements(parent, 0, parent.length - 1, 10)].map((c) => c.id)).toEqual([0x81]);
    expect([...childElements(parent, 0, parent.length, 1)].map((c) => c.id)).toEqual([0x81]);
    const withUnknown = Uint8Array.from([...a, ...el(0x83, ['x'], unknownSize(1)), ...a]);
    expect([...childElements(withUnknown, 0, withUnknown.length, 10)].map((c) => c.id)).toEqual([0x81]);
  });
});
