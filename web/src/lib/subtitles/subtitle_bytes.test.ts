import { describe, expect, it } from 'vitest';
import { decodeSubtitleBytes, detectSubtitleEncoding, readSubtitleBlob } from './subtitle_bytes';

const SRT = '1\n00:00:01,000 --> 00:00:02,000\nCafé déjà vu\n';

function utf16(text: string, littleEndian: boolean): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(2 + text.length * 2);
  const view = new DataView(bytes.buffer);
  view.setUint16(0, 0xfeff, littleEndian);
  for (let i = 0; i < text.length; i++) view.setUint16(2 + i * 2, text.charCodeAt(i), littleEndian);
  return bytes;
}

/** Windows-1252 bytes of a text made of Latin-1 letters. */
const latin1 = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const utf8 = (text: string) => new TextEncoder().encode(text);

describe('subtitle file decoding', () => {
  it.each([
    ['UTF-8 with its mark', Uint8Array.from([0xef, 0xbb, 0xbf, ...utf8(SRT)]), 'utf-8'],
    ['UTF-8 without a mark', utf8(SRT), 'utf-8'],
    ['UTF-16 LE', utf16(SRT, true), 'utf-16le'],
    ['UTF-16 BE', utf16(SRT, false), 'utf-16be'],
    ['Windows-1252', latin1(SRT), 'windows-1252']
  ])('%s gives the text without replacement characters', (_name, bytes, encoding) => {
    expect(detectSubtitleEncoding(bytes)).toBe(encoding);
    expect(decodeSubtitleBytes(bytes)).toBe(SRT);
  });

  it('reads the letters Windows-1252 puts where Latin-1 has control codes', () => {
    expect(decodeSubtitleBytes(Uint8Array.from([0x93, 0x41, 0x94, 0x20, 0x80]))).toBe('\u201cA\u201d \u20ac');
  });

  it('reads an empty file as empty text and skips a file above the limit', async () => {
    expect(decodeSubtitleBytes(new Uint8Array())).toBe('');
    const huge = { size: 17 * 1024 * 1024, arrayBuffer: () => Promise.reject(new Error('must not be read')) } as Blob;
    expect(await readSubtitleBlob(huge)).toBe('');
    expect(await readSubtitleBlob(new Blob([utf16(SRT, true)]))).toBe(SRT);
  });
});
