/** Builds EBML bytes by hand for damaged and boundary cases of the Matroska reader tests. */

export type Part = Uint8Array | string | number[];

const encoder = new TextEncoder();

function bytesOf(part: Part): Uint8Array {
  if (typeof part === 'string') return encoder.encode(part);
  return ArrayBuffer.isView(part) ? (part as Uint8Array) : Uint8Array.from(part);
}

export function concat(...parts: Part[]): Uint8Array {
  const chunks = parts.map(bytesOf);
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let offset = 0;
  for (const chunk of chunks) {
    out.set(chunk, offset);
    offset += chunk.length;
  }
  return out;
}

/** The bytes of an element ID (its marker bits are part of the number). */
export function idBytes(id: number): Uint8Array {
  const out: number[] = [];
  for (let v = id; v > 0; v = Math.floor(v / 256)) out.unshift(v % 256);
  return Uint8Array.from(out);
}

/** A size as an EBML variable-length number of `length` bytes (shortest when omitted). */
export function sizeBytes(value: number | bigint, length?: number): Uint8Array {
  const v = BigInt(value);
  let len = length ?? 1;
  while (length === undefined && v >= (1n << BigInt(7 * len)) - 1n) len++;
  const out = new Uint8Array(len);
  let rest = v | (1n << BigInt(7 * len));
  for (let i = len - 1; i >= 0; i--) {
    out[i] = Number(rest & 0xffn);
    rest >>= 8n;
  }
  return out;
}

/** The all-ones "size not given" mark of `length` bytes. */
export function unknownSize(length = 8): Uint8Array {
  const out = new Uint8Array(length).fill(0xff);
  out[0] = 0xff >> (length - 1);
  return out;
}

/** An element with its content; `size` replaces the size field (for damaged or unknown sizes). */
export function el(id: number, content: Part[] = [], size?: Uint8Array): Uint8Array {
  const body = concat(...content);
  return concat(idBytes(id), size ?? sizeBytes(body.length), body);
}

export function uintBytes(value: number, length?: number): Uint8Array {
  const out: number[] = [];
  for (let v = value; v > 0; v = Math.floor(v / 256)) out.unshift(v % 256);
  while (out.length < (length ?? 1)) out.unshift(0);
  return Uint8Array.from(out);
}

export const uintEl = (id: number, value: number): Uint8Array => el(id, [uintBytes(value)]);
export const textEl = (id: number, text: string): Uint8Array => el(id, [text]);

/** Block content: track number (EBML vint), signed 16-bit relative time, flags, payload. */
export function blockBytes(track: number, relative: number, payload: Part, trackLength?: number): Uint8Array {
  const rel = relative < 0 ? relative + 0x10000 : relative;
  return concat(sizeBytes(track, trackLength), [rel >> 8, rel & 0xff, 0x80], bytesOf(payload));
}
