// A File over a local path whose reads become native range reads, so the playback component,
// the media probes and the Matroska readers treat a file on disk like a browser file. Nothing is
// read before a reading operation is called, and nothing read is kept.
import { readNativeFileRange, readNativeTextFile } from './native_bridge';

/** Chunk size of a proxy stream. */
export const PROXY_STREAM_CHUNK_BYTES = 1024 * 1024;
/** Most bytes the proxy file's own whole-content byte read returns. */
export const PROXY_WHOLE_READ_LIMIT_BYTES = 32 * 1024 * 1024;

/**
 * Rounds a fractional bound as Blob.slice does ([Clamp] integer conversion): to the nearest
 * whole number, halves to the even one (1.5 -> 2, 2.5 -> 2, -2.5 -> -2).
 */
function roundLikeBlobSlice(value: number): number {
  if (!Number.isFinite(value)) return value;
  const rounded = Math.abs(value % 1) === 0.5 ? 2 * Math.round(value / 2) : Math.round(value);
  return rounded + 0; // never -0
}

/**
 * Resolves slice bounds: a missing or non-numeric bound (NaN included) takes its default,
 * fractions are rounded as Blob.slice rounds them, negative values count from the end, and both
 * are clamped to [0, size] with the end not below the start.
 */
export function resolveSliceBounds(size: number, start: unknown, end: unknown): { start: number; end: number } {
  const resolve = (value: unknown, fallback: number): number => {
    if (typeof value !== 'number' || Number.isNaN(value)) return fallback;
    const whole = roundLikeBlobSlice(value);
    return whole < 0 ? Math.max(size + whole, 0) : Math.min(whole, size);
  };
  const from = resolve(start, 0);
  const to = Math.max(from, resolve(end, size));
  return { start: from, end: to };
}

function exactBuffer(bytes: Uint8Array): ArrayBuffer {
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer) {
    return bytes.buffer;
  }
  return bytes.slice().buffer as ArrayBuffer;
}

function defineReadOnly(target: object, properties: Record<string, unknown>): void {
  for (const [name, value] of Object.entries(properties)) {
    Object.defineProperty(target, name, { value, configurable: true, enumerable: true, writable: false });
  }
}

/** A lazy Blob covering bytes [start, end) of the local file at `path`. */
function createSpan(path: string, start: number, end: number, type: string): Blob {
  const span = new Blob([], { type });
  const size = end - start;
  const readBytes = async (): Promise<Uint8Array> =>
    size === 0 ? new Uint8Array(0) : readNativeFileRange(path, start, size);

  defineReadOnly(span, {
    size,
    type,
    slice(sliceStart?: number, sliceEnd?: number, contentType?: string): Blob {
      const bounds = resolveSliceBounds(size, sliceStart, sliceEnd);
      return createSpan(path, start + bounds.start, start + bounds.end, contentType ?? type);
    },
    async arrayBuffer(): Promise<ArrayBuffer> {
      return exactBuffer(await readBytes());
    },
    async bytes(): Promise<Uint8Array> {
      return new Uint8Array(exactBuffer(await readBytes()));
    },
    async text(): Promise<string> {
      return size === 0 ? '' : new TextDecoder().decode(await readBytes());
    },
    stream(): ReadableStream<Uint8Array> {
      return createRangeStream(path, start, end);
    }
  });
  return span;
}

/** A pull stream over [start, end) of the file in 1 MiB reads; an empty read ends it. */
function createRangeStream(path: string, start: number, end: number): ReadableStream<Uint8Array> {
  let position = start;
  return new ReadableStream<Uint8Array>({
    async pull(controller) {
      if (position >= end) {
        controller.close();
        return;
      }
      const bytes = await readNativeFileRange(path, position, Math.min(PROXY_STREAM_CHUNK_BYTES, end - position));
      if (bytes.byteLength === 0) {
        controller.close();
        return;
      }
      position += bytes.byteLength;
      controller.enqueue(bytes);
    }
  });
}

/** Sizes are whole, non-negative byte counts; anything else is reported and taken as 0. */
function checkedSize(path: string, size: unknown): number {
  if (typeof size === 'number' && Number.isFinite(size) && size >= 0) return Math.trunc(size);
  console.warn(`[Native Bridge] Invalid size ${String(size)} for ${path}; the proxy file is empty`);
  return 0;
}

/** Builds the proxy File of a local file of the given size. */
export function createNativeFileProxy(
  path: string,
  name: string,
  size: number,
  lastModified: number = Date.now(),
  type: string = 'video/mp4'
): File {
  const fileSize = checkedSize(path, size);
  const file = new File([], name, { type, lastModified });
  const whole = createSpan(path, 0, fileSize, type);
  const readWhole = async (): Promise<ArrayBuffer> =>
    exactBuffer(await readNativeFileRange(path, 0, Math.min(fileSize, PROXY_WHOLE_READ_LIMIT_BYTES)));

  defineReadOnly(file, {
    name,
    type,
    lastModified,
    size: fileSize,
    slice(start?: number, end?: number, contentType?: string): Blob {
      const bounds = resolveSliceBounds(fileSize, start, end);
      return createSpan(path, bounds.start, bounds.end, contentType ?? type);
    },
    arrayBuffer: readWhole,
    async bytes(): Promise<Uint8Array> {
      return new Uint8Array(await readWhole());
    },
    text(): Promise<string> {
      return readNativeTextFile(path);
    },
    stream(): ReadableStream<Uint8Array> {
      return whole.stream();
    }
  });
  return file;
}
