// Human-readable reasons for the engine's open error codes (FFmpeg's error
// tags, and negated errno values, which the engine normalises to Linux numbers).
import { createLogger } from '../log';

const log = createLogger('Bindings');

function errorTag(a: number | string, b: string, c: string, d: string): number {
  const code = (x: number | string) => (typeof x === 'string' ? x.charCodeAt(0) : x);
  return -((code(a) | (code(b) << 8) | (code(c) << 16) | (code(d) << 24)) >>> 0);
}

export const AVERROR_INVALIDDATA = errorTag('I', 'N', 'D', 'A');
export const AVERROR_EOF = errorTag('E', 'O', 'F', ' ');
export const AVERROR_DECODER_NOT_FOUND = errorTag(0xf8, 'D', 'E', 'C');
export const AVERROR_DEMUXER_NOT_FOUND = errorTag(0xf8, 'D', 'E', 'M');
export const AVERROR_EXIT = errorTag('E', 'X', 'I', 'T');

const REASONS = new Map<number, string>([
  [AVERROR_INVALIDDATA, ': File is corrupted or in an unsupported format'],
  [AVERROR_EOF, ': Unexpected end of file'],
  [AVERROR_DECODER_NOT_FOUND, ': Could not find a suitable decoder for this file'],
  [AVERROR_DEMUXER_NOT_FOUND, ': Could not find a suitable demuxer for this file'],
  [AVERROR_EXIT, ': Operation was interrupted'],
]);

const ERRNO_REASONS = new Map<number, string>([
  [-2, ': File not found'],
  [-13, ': Permission denied'],
  [-12, ': Not enough memory to process this file'],
  [-5, ': Read error — file may be incomplete or inaccessible'],
]);

function tagText(code: number): string {
  const tag = -code >>> 0;
  return String.fromCharCode(tag & 0xff, (tag >>> 8) & 0xff, (tag >>> 16) & 0xff, (tag >>> 24) & 0xff);
}

/** The reason appended to "Failed to open media" for an engine open code. */
export function describeOpenError(code: number): string {
  const known = REASONS.get(code) ?? (code > -100 ? ERRNO_REASONS.get(code) : undefined);
  if (known) return known;
  log.debug(`Unknown FFmpeg error: code=${code}, tag=${tagText(code)}`);
  return ': Unable to open this file';
}
