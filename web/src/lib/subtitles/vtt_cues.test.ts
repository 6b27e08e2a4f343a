// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { parseVttCues } from './vtt_cues';
import { convertSubtitleToVtt, PARSE_ERROR_VTT } from './convert_subtitle';

const placed = (top: string, left: string, transform: string) => ({
  position: 'absolute', top, left, transform, margin: '0', 'max-width': '92%', 'max-height': '92%', 'box-sizing': 'border-box'
});

describe('parseVttCues', () => {
  it('reads ids, times, text and line breaks; numbers cues without id', () => {
    const cues = parseVttCues('WEBVTT\r\n\r\nintro\r\n01:02:03.500 --> 01:02:04.000\r\n<b>Hi</b>\r\n there\r\n\r\n00:05.250 --> 00:06.000\nsecond\n');
    expect(cues).toEqual([
      { id: 'intro', startSec: 3723.5, endSec: 3724, isAuto: true, textHtml: '<b>Hi</b><br> there', style: {} },
      { id: 'cue_1', startSec: 5.25, endSec: 6, isAuto: true, textHtml: 'second', style: {} }
    ]);
  });

  it.each([
    [42, 0],
    ['', 0],
    ['WEBVTT\n\nNOTE one\nNOTE two\n\n00:01.000 --> 00:02.000\nx', 1],
    ['WEBVTT\n\nid-at-end', 0],
    [convertSubtitleToVtt('', 'srt'), 0],
    [convertSubtitleToVtt('Just prose', 'txt'), 0]
  ])('cue count of %j is %i', (text, count) => {
    expect(parseVttCues(text)).toHaveLength(count);
  });

  it('reads the parse-error text as one auto cue for five seconds', () => {
    expect(parseVttCues(PARSE_ERROR_VTT)).toEqual([
      { id: '1', startSec: 0, endSec: 5, isAuto: true, textHtml: '[Subtitle parse error]', style: {} }
    ]);
  });

  it('SRT blocks parted by a space line keep both cues with their times', () => {
    const vtt = convertSubtitleToVtt('1\n00:00:01,000 --> 00:00:02,000\nA\n \n2\n00:00:03,500 --> 00:00:04,250\nB', 'srt');
    const cues = parseVttCues(vtt);
    expect(cues.map((c) => [c.id, c.startSec, c.endSec, c.textHtml])).toEqual([
      ['1', 1, 2, 'A'],
      ['2', 3.5, 4.25, 'B']
    ]);
  });

  it('a line holding "-->" ends the cue and starts the next', () => {
    const cues = parseVttCues('WEBVTT\n\na\n00:01.000 --> 00:02.000\nA\n00:03.000 --> 00:04.000 line:10%\nB\nb2');
    expect(cues.map((c) => [c.id, c.startSec, c.endSec, c.textHtml, c.isAuto])).toEqual([
      ['a', 1, 2, 'A', true],
      ['cue_1', 3, 4, 'B<br>b2', false]
    ]);
  });

  it.each([
    ['without hours', '<00:01.000><c>Never</c> <00:01.500><c>gonna</c>', '<c>Never</c> <c>gonna</c>'],
    ['with hours', 'one<01:00:01.250> two<100:00:02.000>', 'one two'],
    ['a text that only looks alike stays', 'a <1:2.3> b', 'a &lt;1:2.3&gt; b']
  ])('inline timestamp tags are not shown (%s)', (_name, text, html) => {
    const [cue] = parseVttCues(`WEBVTT\n\n00:00.000 --> 00:05.000\n${text}`);
    expect(cue.textHtml).toBe(html);
  });

  it.each([
    ['dia_ with a line setting is auto', 'dia_4', 'line:10%', true, {}],
    ['spec_ without settings sits 10% from the top', 'spec_2', '', false, placed('10%', '50%', 'translate(-50%, 0%)')],
    ['low line at default position is auto', 'x', 'line:90% position:50%', true, {}],
    ['low line off centre is placed', 'x', 'line:90% position:80% align:end', false, placed('90%', '80%', 'translate(-100%, -100%)')],
    ['line auto is auto', 'x', 'line:auto position:10%', true, {}],
    ['high line is placed and clamped', 'x', 'line:0% position:2% align:start', false, placed('4%', '4%', 'translate(0%, 0%)')],
    ['middle line', 'x', 'line:50% position:50% align:center', false, placed('50%', '50%', 'translate(-50%, -50%)')],
    ['spec_ with an unreadable line', 'spec_1', 'line:abc', false, placed('50%', '50%', 'translate(-50%, -50%)')]
  ])('%s', (_name, id, settings, isAuto, style) => {
    const [cue] = parseVttCues(`WEBVTT\n\n${id}\n00:00:01.000 --> 00:00:02.000 ${settings}\ntext`);
    expect(cue.isAuto).toBe(isAuto);
    expect(cue.style).toEqual(style);
  });

  it.each([
    ['start', '1e999:00:00.000 --> 00:00:01.000'],
    ['end', '00:00:01.000 --> 1e999:00:00.000'],
    ['negative start', '-1e999:00.000 --> 00:00:01.000']
  ])('a timing line whose %s is not finite is malformed: the block is skipped', (_name, timing) => {
    const cues = parseVttCues(`WEBVTT\n\nbad\n${timing}\nlost\n\n00:00:02.000 --> 00:00:03.000\nkept`);
    expect(cues.map((c) => [c.id, c.startSec, c.endSec, c.textHtml])).toEqual([['cue_0', 2, 3, 'kept']]);
  });

  it('a script element in cue text leaves its text; a colour with ":" is dropped', () => {
    const [cue] = parseVttCues('WEBVTT\n\n00:01.000 --> 00:02.000\n<script>alert(1)</script><font color="a:b">x</font>');
    expect(cue.textHtml).toBe('alert(1)<font>x</font>');
  });

  it('ASS through the converter gives positioned and auto cues', () => {
    const ass = '[Script Info]\nPlayResX: 1280\nPlayResY: 720\n[Events]\nFormat: Layer, Start, End, Style, Text\n' +
      'Dialogue: 0,0:00:01.00,0:00:02.00,Default,{\\pos(100,50)}Sign\nDialogue: 0,0:00:01.00,0:00:02.00,Default,Talk';
    const cues = parseVttCues(convertSubtitleToVtt(ass, 'ass'));
    expect(cues.map((c) => [c.id, c.isAuto, c.style.top, c.style.left, c.style.transform])).toEqual([
      ['dia_1', true, undefined, undefined, undefined],
      ['spec_2', false, '7%', '8%', 'translate(0%, 0%)']
    ]);
  });
});
