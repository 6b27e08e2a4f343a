/**
 * Compressed Matroska tracks (ContentEncodings): zlib and header stripping are undone, the
 * other algorithms (bzlib, LZO) and encryption are not, so such a track cannot be read.
 * zlib is inflated by the web engine's DecompressionStream, with a limit on the output so a
 * small block cannot expand into gigabytes.
 */

import { MAX_EBML_STEPS } from './ebml_ids';
import { childElements, readUnsigned } from './ebml_reader';

export const ENCODING_ID = {
  ContentEncodings: 0x6d80,
  ContentEncoding: 0x6240,
  ContentEncodingOrder: 0x5031,
  ContentEncodingScope: 0x5032,
  ContentEncodingType: 0x5033,
  ContentCompression: 0x5034,
  ContentEncryption: 0x5035,
  ContentCompAlgo: 0x4254,
  ContentCompSettings: 0x4255
} as const;

const ZLIB = 0;
const HEADER_STRIPPING = 3;
const SCOPE_FRAMES = 1;
const SCOPE_CODEC_PRIVATE = 2;
const TYPE_COMPRESSION = 0;

export interface CompressionStep {
  order: number;
  /** 0 zlib, 3 header stripping. */
  algo: number;
  /** The stripped header bytes (header stripping). */
  settings: Uint8Array;
}

export interface TrackEncoding {
  /** Steps to undo on every block, highest order first. */
  frames: CompressionStep[];
  /** Steps to undo on the CodecPrivate, highest order first. */
  codecPrivate: CompressionStep[];
  /** False when an encoding is encryption or an algorithm other than zlib and header stripping. */
  readable: boolean;
}

export const NO_ENCODING: TrackEncoding = { frames: [], codecPrivate: [], readable: true };

/** Reads a TrackEntry's ContentEncodings (content at [start, end) of `bytes`). */
export function readContentEncodings(bytes: Uint8Array, start: number, end: number): TrackEncoding {
  const result: TrackEncoding = { frames: [], codecPrivate: [], readable: true };
  for (const encoding of childElements(bytes, start, end, MAX_EBML_STEPS)) {
    if (encoding.id !== ENCODING_ID.ContentEncoding) continue;
    let order = 0;
    let scope = SCOPE_FRAMES;
    let type = TYPE_COMPRESSION;
    let algo = ZLIB;
    let settings = new Uint8Array(0);
    let encrypted = false;
    for (const field of childElements(bytes, encoding.dataStart, encoding.dataStart + encoding.size, MAX_EBML_STEPS)) {
      const { dataStart, size } = field;
      if (field.id === ENCODING_ID.ContentEncodingOrder) order = readUnsigned(bytes, dataStart, size);
      else if (field.id === ENCODING_ID.ContentEncodingScope) scope = readUnsigned(bytes, dataStart, size);
      else if (field.id === ENCODING_ID.ContentEncodingType) type = readUnsigned(bytes, dataStart, size);
      else if (field.id === ENCODING_ID.ContentEncryption) encrypted = true;
      else if (field.id === ENCODING_ID.ContentCompression) {
        for (const setting of childElements(bytes, dataStart, dataStart + size, MAX_EBML_STEPS)) {
          if (setting.id === ENCODING_ID.ContentCompAlgo) algo = readUnsigned(bytes, setting.dataStart, setting.size);
          else if (setting.id === ENCODING_ID.ContentCompSettings) {
            settings = bytes.slice(setting.dataStart, Math.min(bytes.length, setting.dataStart + setting.size));
          }
        }
      }
    }
    if (type !== TYPE_COMPRESSION || encrypted || (algo !== ZLIB && algo !== HEADER_STRIPPING)) {
      result.readable = false;
      continue;
    }
    const step = { order, algo, settings };
    if (scope & SCOPE_FRAMES) result.frames.push(step);
    if (scope & SCOPE_CODEC_PRIVATE) result.codecPrivate.push(step);
  }
  const highestFirst = (a: CompressionStep, b: CompressionStep) => b.order - a.order;
  result.frames.sort(highestFirst);
  result.codecPrivate.sort(highestFirst);
  return result;
}

/** Inflates zlib data, giving up (null) past `limit` output bytes or on damaged input. */
async function inflate(data: Uint8Array, limit: number): Promise<Uint8Array | null> {
  try {
    const stream = new Blob([data as Uint8Array<ArrayBuffer>]).stream().pipeThrough(new DecompressionStream('deflate'));
    const reader = stream.getReader();
    const parts: Uint8Array[] = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.byteLength;
      if (total > limit) {
        await reader.cancel().catch(() => undefined);
        return null;
      }
      parts.push(value);
    }
    const out = new Uint8Array(total);
    let at = 0;
    for (const part of parts) {
      out.set(part, at);
      at += part.byteLength;
    }
    return out;
  } catch {
    return null;
  }
}

/** Undoes `steps` (highest order first) on `data`; null when a step fails or passes `limit` bytes. */
export async function undoCompression(data: Uint8Array, steps: readonly CompressionStep[], limit: number): Promise<Uint8Array | null> {
  let current: Uint8Array | null = data;
  for (const step of steps) {
    if (!current) return null;
    if (step.algo === HEADER_STRIPPING) {
      if (step.settings.byteLength + current.byteLength > limit) return null;
      const joined: Uint8Array = new Uint8Array(step.settings.byteLength + current.byteLength);
      joined.set(step.settings, 0);
      joined.set(current, step.settings.byteLength);
      current = joined;
    } else {
      current = await inflate(current, limit);
    }
  }
  return current;
}
