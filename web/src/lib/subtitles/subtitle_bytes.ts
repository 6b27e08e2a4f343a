// Subtitle files arrive as bytes in whatever encoding their author's tool wrote: the byte-order
// mark decides (UTF-8, UTF-16 LE or BE), else valid UTF-8 is UTF-8, else the text is Windows-1252
// (the usual encoding of older Western subtitle files).

/** Largest subtitle file the page reads; a bigger "subtitle" is not one, and would stall the page. */
export const MAX_SUBTITLE_FILE_BYTES = 16 * 1024 * 1024;

export type SubtitleEncoding = 'utf-8' | 'utf-16le' | 'utf-16be' | 'windows-1252';

/** The encoding the rule above picks for `bytes`. */
export function detectSubtitleEncoding(bytes: Uint8Array): SubtitleEncoding {
  if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return 'utf-8';
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) return 'utf-16le';
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) return 'utf-16be';
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return 'utf-8';
  } catch {
    return 'windows-1252';
  }
}

// What Windows-1252 puts at 0x80..0x9F (Latin-1 has control codes there); undefined places keep
// their byte value, as the web's decoder does.
const CP1252_HIGH =
  '\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f' +
  '\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178';

/** Windows-1252 by table: some engines' decoders treat the label as Latin-1. */
function decodeWindows1252(bytes: Uint8Array): string {
  let text = '';
  for (let start = 0; start < bytes.length; start += 8192) {
    const codes = Array.from(bytes.subarray(start, start + 8192), (byte) =>
      byte >= 0x80 && byte <= 0x9f ? CP1252_HIGH.charCodeAt(byte - 0x80) : byte
    );
    text += String.fromCharCode(...codes);
  }
  return text;
}

/** The text of a subtitle file's bytes, without its byte-order mark. */
export function decodeSubtitleBytes(bytes: Uint8Array): string {
  const encoding = detectSubtitleEncoding(bytes);
  if (encoding === 'windows-1252') return decodeWindows1252(bytes);
  // The decoders drop a byte-order mark of their own encoding.
  return new TextDecoder(encoding).decode(bytes);
}

/** Reads a file or blob as subtitle text; answers "" for a file above the size limit. */
export async function readSubtitleBlob(blob: Blob): Promise<string> {
  if (blob.size > MAX_SUBTITLE_FILE_BYTES) {
    console.warn(`[Tavelo Subtitles] Subtitle file of ${blob.size} bytes is over the ${MAX_SUBTITLE_FILE_BYTES}-byte limit; skipped.`);
    return '';
  }
  return decodeSubtitleBytes(new Uint8Array(await blob.arrayBuffer()));
}
