/** Shared text rules of the subtitle converters. */

/** Two digits, ":", two digits, ":", two digits, ",", three digits. */
export const SRT_TIMESTAMP = /\d{2}:\d{2}:\d{2},\d{3}/;

/**
 * Cleans raw subtitle text before any conversion: byte-order marks and zero-width
 * characters go, every line break becomes LF, and the ends are trimmed.
 */
export function normalizeSubtitleText(raw: unknown): string {
  if (typeof raw !== 'string' || raw === '') return '';
  let text = raw;
  if (text.startsWith('\uFEFF')) text = text.slice(1);
  if (text.startsWith('\uFFFE')) text = text.slice(1);
  return text
    .replace(/[\u200B\u200C\u200D\uFEFF]/g, '')
    .replace(/\r\n/g, '\n')
    .replace(/\r/g, '\n')
    .trim();
}
