/**
 * The byte-range interface the Matroska readers need: a browser File and the desktop's
 * proxy file both answer `slice(start, end).arrayBuffer()`.
 */

export interface RangeReadable {
  size: number;
  slice(start: number, end: number): { arrayBuffer(): Promise<ArrayBuffer> };
}

/** True when the value can be read by byte ranges. */
export function isRangeReadable(file: unknown): file is RangeReadable {
  const candidate = file as Partial<RangeReadable> | null;
  return (
    typeof candidate === 'object' && candidate !== null &&
    typeof candidate.slice === 'function' &&
    typeof candidate.size === 'number' && Number.isFinite(candidate.size) && candidate.size >= 0
  );
}

/** Reads [start, start + length) cut at the end of the file; null when the read fails. */
export async function readRange(file: RangeReadable, start: number, length: number): Promise<Uint8Array<ArrayBuffer> | null> {
  const end = Math.min(file.size, start + length);
  if (start < 0 || start >= end) return new Uint8Array(0);
  try {
    return new Uint8Array(await file.slice(start, end).arrayBuffer());
  } catch {
    return null;
  }
}
