import { describe, expect, it, vi } from 'vitest';
import { convertSubtitleToVtt, PARSE_ERROR_VTT } from './convert_subtitle';
import * as assModule from './ass_to_vtt';

const SRT = '1\n00:00:01,000 --> 00:00:02,000\nHi';
const SRT_VTT = 'WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nHi\n\n';
const ASS = '[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n' +
  'Dialogue: 0,0:00:01.50,0:00:03.00,Default,,0,0,0,,Hello';
const ASS_VTT = 'WEBVTT\n\ndia_1\n00:00:01.500 --> 00:00:03.000\nHello\n\n';

describe('convertSubtitleToVtt', () => {
  it.each([
    ['empty srt', '', 'srt', 'WEBVTT\n\n'],
    ['vtt with header is unchanged', 'WEBVTT\n\n00:01.000 --> 00:02.000\nx', 'VTT', 'WEBVTT\n\n00:01.000 --> 00:02.000\nx'],
    ['vtt without header gets one', '00:01.000 --> 00:02.000\nx', '.vtt', 'WEBVTT\n\n00:01.000 --> 00:02.000\nx'],
    ['srt word', `\uFEFF${SRT.replace(/\n/g, '\r\n')}`, 'SRT', SRT_VTT],
    ['srt with dots reads as with commas', '1\n00:00:01.000 --> 00:00:02.000\nHi', 'srt', SRT_VTT],
    ['ass word', ASS, '.Ass', ASS_VTT],
    ['ssa word', ASS, 'ssa', ASS_VTT],
    ['txt sniffed as srt', SRT, 'txt', SRT_VTT],
    ['txt sniffed as ass', ASS, 'txt', ASS_VTT],
    ['unknown word sniffs vtt', 'WEBVTT\n\nx', 'sub', 'WEBVTT\n\nx'],
    ['txt prose returned unchanged', '  Just some prose.  ', 'txt', 'Just some prose.'],
    ['missing format word', SRT, undefined, SRT_VTT]
  ])('%s', (_name, raw, word, expected) => {
    expect(convertSubtitleToVtt(raw, word)).toBe(expected);
  });

  it.each([
    ['LF', '\n'],
    ['CRLF', '\r\n'],
    ['CR alone', '\r']
  ])('reads SRT and SSA whose lines end in %s', (_name, eol) => {
    const srt = `${SRT}\n\n2\n00:00:03,000 --> 00:00:04,000\nBye`;
    expect(convertSubtitleToVtt(srt.replaceAll('\n', eol), 'srt')).toBe(`${SRT_VTT}2\n00:00:03.000 --> 00:00:04.000\nBye\n\n`);
    expect(convertSubtitleToVtt(ASS.replaceAll('\n', eol), 'ssa')).toBe(ASS_VTT);
  });

  it('turns an exception into the parse-error cue and logs it', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const spy = vi.spyOn(assModule, 'assToVtt').mockImplementation(() => {
      throw new Error('boom');
    });
    try {
      expect(convertSubtitleToVtt(ASS, 'ass')).toBe(PARSE_ERROR_VTT);
      expect(warn).toHaveBeenCalledWith('[Tavelo Subtitles] Parse error:', expect.any(Error));
    } finally {
      spy.mockRestore();
      warn.mockRestore();
    }
  });
});
