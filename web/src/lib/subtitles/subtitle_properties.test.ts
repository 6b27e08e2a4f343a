// Properties of the subtitle converters on any text: they never throw, what they write parses
// back as WebVTT cue for cue, and their time grows about linearly with the input on the shapes
// that make naive parsers quadratic.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import { assToVtt } from './ass_to_vtt';
import { convertSubtitleToVtt } from './convert_subtitle';
import { srtToVtt } from './srt_to_vtt';
import { parseVttCues } from './vtt_cues';
import { growthExponent, NEAR_LINEAR_EXPONENT } from '$lib/test_support/time_growth';

const VTT_TIMING = /^(?:\d{2,}:)?\d{2}:\d{2}\.\d{3}[ \t]*-->[ \t]*(?:\d{2,}:)?\d{2}:\d{2}\.\d{3}(?:[ \t][^\n]*)?$/;

/** The problems of a converter's output as WebVTT: an empty list when every block is a cue. */
function vttProblems(vtt: string): string[] {
  const problems: string[] = [];
  if (!vtt.startsWith('WEBVTT\n\n')) problems.push('no "WEBVTT" header');
  const blocks = vtt.split(/\n{2,}/).slice(1).filter((block) => block.trim() !== '');
  for (const block of blocks) {
    const lines = block.split('\n');
    const timing = lines.findIndex((line) => line.includes('-->'));
    if (timing < 0 || timing > 1) problems.push(`block without its timing line: ${JSON.stringify(block)}`);
    else if (!VTT_TIMING.test(lines[timing])) problems.push(`malformed timing line: ${JSON.stringify(lines[timing])}`);
    if (lines.slice(timing + 1).some((line) => line.includes('-->'))) problems.push(`"-->" in cue text: ${JSON.stringify(block)}`);
    if (lines.length <= timing + 1) problems.push(`cue without text: ${JSON.stringify(block)}`);
  }
  const cues = parseVttCues(vtt);
  if (cues.length !== blocks.length) problems.push(`${blocks.length} blocks but ${cues.length} cues parsed back`);
  for (const cue of cues) {
    if (!Number.isFinite(cue.startSec) || !Number.isFinite(cue.endSec)) problems.push(`cue ${cue.id} has no finite times`);
  }
  return problems;
}

// Text made of the pieces the formats are built from, so that the runs reach deep into the
// parsers rather than stopping at the first line.
const srtPiece = fc.constantFrom(
  '\n', '\n\n', '1\n', '00:00:01,000 --> 00:00:02,500', '00:00:03,000-->00:00:04,000 X1:10', ' --> ', '-->',
  '<i>', '</i>', '<b>', '<font color="red">', '</font>', '<script>', '{\\an8}', '{', '}', '<', '>', 'onclick=x',
  'javascript:', '99:59:59,999', '00:01:39 --> 00:01:41,04', '00:02:12.16-->00:02:15.2', 'text', ' ', '\r\n', '\u00a0', 'é', '\u202e'
);
const assPiece = fc.constantFrom(
  '[Script Info]\n', '[V4+ Styles]\n', '[Events]\n', 'Format: Layer, Start, End, Style, Text\n',
  'Format: Name, Fontname, Alignment\n', 'Style: Default,Arial,2\n', 'Style: Top,Arial,8\n', 'PlayResX: 384\n',
  'Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,', 'Dialogue: ', ',', '0:00:00.50', '9:59:59.99', '0:00:03.766', '0:00:04', '{\\pos(10,20)}',
  '{\\an7}', '{\\k20}', '{\\i1}', '{\\i0}', '{', '}', '\\N', '\\n', '\\h', '-->', 'Hello', '\n', ' ', 'Comment: x\n', '\u00a0'
);
const pieces = (piece: fc.Arbitrary<string>) => fc.array(piece, { maxLength: 60 }).map((parts) => parts.join(''));
const anyText = fc.oneof(fc.string({ maxLength: 300 }), fc.string({ unit: 'binary', maxLength: 300 }), pieces(srtPiece), pieces(assPiece));

describe('subtitle converters on any text', () => {
  it('never throw, whatever the text and format word', () => {
    const word = fc.constantFrom('srt', 'SRT', '.ass', 'ssa', 'vtt', '', 'txt', undefined, null, 7);
    fc.assert(
      fc.property(fc.oneof(anyText, fc.anything()), word, (raw, extension) => {
        expect(typeof convertSubtitleToVtt(raw, extension)).toBe('string');
      }),
      { numRuns: 2000 }
    );
  });

  it.each([
    ['srtToVtt', srtToVtt, pieces(srtPiece)],
    ['assToVtt', assToVtt, pieces(assPiece)]
  ])('%s writes WebVTT that parses back cue for cue', (_name, convert, text) => {
    fc.assert(
      fc.property(fc.oneof(text, fc.string({ maxLength: 200 })), (input) => {
        expect(vttProblems(convert(input))).toEqual([]);
      }),
      { numRuns: 3000 }
    );
  });
});

describe('subtitle converters on pathological text', () => {
  // Shapes that make a backtracking or rescanning parser quadratic in the input's length.
  const shapes: [string, (n: number) => string, (text: string) => string][] = [
    ['SRT, open braces', (n) => `1\n00:00:01,000 --> 00:00:02,000\n${'{'.repeat(n)}`, srtToVtt],
    ['SRT, open tags', (n) => `1\n00:00:01,000 --> 00:00:02,000\n${'<'.repeat(n)}`, srtToVtt],
    ['SRT, blanks before "on"', (n) => `1\n00:00:01,000 --> 00:00:02,000\n<i${' '.repeat(n)}x>`, srtToVtt],
    ['SRT, timing lines without text', (n) => '00:00:01,000 --> 00:00:02,000\n'.repeat(n / 30), srtToVtt],
    ['SRT, one long block', (n) => `1\n00:00:01,000 --> 00:00:02,000\n${'a\n'.repeat(n / 2)}`, srtToVtt],
    ['ASS, open overrides', (n) => `[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,${'{\\'.repeat(n / 2)}`, assToVtt],
    ['ASS, many commas', (n) => `[Events]\nFormat: Start, End, Text\nDialogue: ${','.repeat(n)}`, assToVtt],
    ['ASS, many events', (n) => `[Events]\nFormat: Start, End, Text\n${'Dialogue: 0:00:01.00,0:00:02.00,x\n'.repeat(n / 36)}`, assToVtt],
    ['ASS, line breaks', (n) => `[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,${'\\N'.repeat(n / 2)}`, assToVtt],
    ['any, no line breaks', (n) => '-'.repeat(n), (text) => convertSubtitleToVtt(text, 'txt')]
  ];

  it.each(shapes)('%s: time grows about linearly with the input', (_name, make, convert) => {
    expect(growthExponent(make, convert)).toBeLessThan(NEAR_LINEAR_EXPONENT);
  }, 30_000); // inputs of megabytes, timed a dozen times each: more than the default on a busy machine
});
