/** Shared text rules of the subtitle converters. */

/** Two digits, ":", two digits, ":", two digits, ",", three digits. */
export const SRT_TIMESTAMP = /\d{2}:\d{2}:\d{2},\d{3}/;

/** The three millisecond digits of a timestamp's fraction digits: "04" is 40 ms, none is 0 ms. */
export function fractionMillis(digits: string | undefined): string {
  return (digits ?? '').padEnd(3, '0');
}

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

/**
 * Replaces every run from `open` to the next `close` (at least one character between them) by
 * what `replace` gives for it, in one pass: once no `close` follows, no later run can end
 * either, so the scan stops there instead of trying each remaining `open` again.
 */
export function replaceDelimitedRuns(text: string, open: string, close: string, replace: (run: string) => string): string {
  let out = '';
  let copied = 0;
  let at = text.indexOf(open);
  while (at >= 0) {
    const end = text.indexOf(close, at + 1);
    if (end < 0) break;
    if (end === at + 1) {
      at = text.indexOf(open, end);
      continue;
    }
    out += text.slice(copied, at) + replace(text.slice(at, end + 1));
    copied = end + 1;
    at = text.indexOf(open, copied);
  }
  return copied === 0 ? text : out + text.slice(copied);
}
