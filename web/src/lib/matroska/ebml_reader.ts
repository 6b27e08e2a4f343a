/**
 * EBML primitives over a byte buffer. Sizes are read exactly: a value beyond the largest
 * safe integer can never fit any file and is reported as Infinity, and the all-ones
 * "size not given" mark is reported as unknown rather than as a number.
 */

export interface ElementHeader {
  id: number;
  /** Offset of the element's first ID byte. */
  start: number;
  /** Offset of the content. */
  dataStart: number;
  /** Content length in bytes; Infinity when larger than any safe integer; NaN when unknown. */
  size: number;
  unknownSize: boolean;
}

const TWO_POW_32 = 0x1_0000_0000;

function leadingZeros(byte: number): number {
  return Math.clz32(byte) - 24;
}

/** An element ID (marker bits kept, 1 to 4 bytes), or null when unreadable. */
export function readElementId(buf: Uint8Array, offset: number): { id: number; length: number } | null {
  if (offset < 0 || offset >= buf.length) return null;
  const first = buf[offset];
  if (first < 0x10) return null;
  const length = leadingZeros(first) + 1;
  if (offset + length > buf.length) return null;
  let id = 0;
  for (let i = 0; i < length; i++) id = id * 256 + buf[offset + i];
  return { id, length };
}

/** A variable-length unsigned number (1 to 8 bytes, marker bit removed), or null when unreadable. */
export function readVint(
  buf: Uint8Array,
  offset: number
): { value: number; length: number; allOnes: boolean } | null {
  if (offset < 0 || offset >= buf.length) return null;
  const first = buf[offset];
  if (first === 0) return null;
  const length = leadingZeros(first) + 1;
  if (offset + length > buf.length) return null;
  const firstBits = first & (0xff >> length);
  let allOnes = firstBits === 0xff >> length;
  // High and low halves keep every bit exact up to 2^53 - 1.
  let high = 0;
  let low = firstBits;
  for (let i = 1; i < length; i++) {
    const byte = buf[offset + i];
    if (byte !== 0xff) allOnes = false;
    const carry = Math.floor((low * 256) / TWO_POW_32);
    high = high * 256 + carry;
    low = ((low * 256) % TWO_POW_32) + byte;
  }
  const value = high >= 0x20_0000 ? Infinity : high * TWO_POW_32 + low;
  return { value, length, allOnes };
}

/** The ID and size of the element at `offset`, or null when either cannot be read. */
export function readElementHeader(buf: Uint8Array, offset: number): ElementHeader | null {
  const id = readElementId(buf, offset);
  if (!id) return null;
  const size = readVint(buf, offset + id.length);
  if (!size) return null;
  return {
    id: id.id,
    start: offset,
    dataStart: offset + id.length + size.length,
    size: size.allOnes ? NaN : size.value,
    unknownSize: size.allOnes
  };
}

/** Big-endian unsigned integer of `length` bytes; 0 when the bytes run past the buffer. */
export function readUnsigned(buf: Uint8Array, offset: number, length: number): number {
  if (offset < 0 || length < 0 || offset + length > buf.length) return 0;
  let value = 0;
  for (let i = 0; i < length; i++) value = value * 256 + buf[offset + i];
  return value;
}

/** Big-endian two's-complement 16-bit integer; 0 when fewer than two bytes remain. */
export function readSigned16(buf: Uint8Array, offset: number): number {
  if (offset < 0 || offset + 2 > buf.length) return 0;
  const value = (buf[offset] << 8) | buf[offset + 1];
  return value >= 0x8000 ? value - 0x10000 : value;
}

const utf8 = new TextDecoder('utf-8');

/** UTF-8 text (invalid sequences replaced, a leading byte-order mark dropped). */
export function readText(buf: Uint8Array, offset: number, length: number): string {
  const end = Math.min(buf.length, offset + length);
  if (offset < 0 || offset >= end) return '';
  return utf8.decode(buf.subarray(offset, end));
}

/**
 * Walks the children of the span [start, end) of an in-memory buffer, at most `maxSteps`
 * of them. The walk ends at an unreadable header, at an unknown size, and at a child
 * whose content would run past `end`.
 */
export function* childElements(buf: Uint8Array, start: number, end: number, maxSteps: number): Generator<ElementHeader> {
  const limit = Math.min(end, buf.length);
  let offset = start;
  for (let steps = 0; steps < maxSteps && offset < limit; steps++) {
    const header = readElementHeader(buf, offset);
    if (!header || header.unknownSize || header.dataStart + header.size > limit) return;
    yield header;
    offset = header.dataStart + header.size;
  }
}
