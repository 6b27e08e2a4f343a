import { describe, expect, it } from 'vitest';
import { srtToVtt } from './srt_to_vtt';

describe('srtToVtt', () => {
  it('renumbers blocks, turns commas into dots and keeps the rest of the timing line', () => {
    const srt = '7\n00:00:01,000 --> 00:00:02,500 X1:10\nHello\nWorld\n\n9\n00:00:03,000-->00:00:04,000\nBye';
    expect(srtToVtt(srt)).toBe(
      'WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500 X1:10\nHello\nWorld\n\n2\n00:00:03.000-->00:00:04.000\nBye\n\n'
    );
  });

  it.each([
    ['text before the start', 'at 00:00:01,000 --> 00:00:02,500', '00:00:01.000 --> 00:00:02.500'],
    ['a fourth millisecond digit', '00:00:01,000 --> 00:00:02,5001', '00:00:01.000 --> 00:00:02.500'],
    ['text without a space or tab after the end', '00:00:01,000 --> 00:00:02,500\u00a01', '00:00:01.000 --> 00:00:02.500'],
    ['hours of three digits', '100:00:01,000 --> 100:00:02,500', '100:00:01.000 --> 100:00:02.500'],
    ['no fraction at the start', '00:01:39 --> 00:01:41,04', '00:01:39.000 --> 00:01:41.040'],
    ['no fraction on either side, settings kept', '00:00:01 --> 00:00:10 X1:40', '00:00:01.000 --> 00:00:10.000 X1:40'],
    ['one fraction digit', '00:00:01,5 --> 00:00:02,000', '00:00:01.500 --> 00:00:02.000'],
    ['dots and two fraction digits', '00:02:12.16 --> 00:02:15.20', '00:02:12.160 --> 00:02:15.200']
  ])('writes a timing line WebVTT can read (%s)', (_name, timing, expected) => {
    expect(srtToVtt(`1\n${timing}\nHi`)).toBe(`WEBVTT\n\n1\n${expected}\nHi\n\n`);
  });

  it('skips blocks without timing, without text, or of one line', () => {
    const srt = 'just text\nmore\n\n1\n00:00:01,000 --> 00:00:02,000\n\n00:00:01,000 --> 00:00:02,000\n\n' +
      'stray\n3\n00:00:07,000 --> 00:00:08,000\nkept';
    expect(srtToVtt(srt)).toBe('WEBVTT\n\n1\n00:00:07.000 --> 00:00:08.000\nkept\n\n');
  });

  it.each([
    ['a line holding only a space', '1\n00:00:01,000 --> 00:00:02,000\nA\n \n2\n00:00:03,000 --> 00:00:04,000\nB'],
    ['no blank line at all', '1\n00:00:01,000 --> 00:00:02,000\nA\n2\n00:00:03,000 --> 00:00:04,000\nB'],
    ['no blank line and no counter', '1\n00:00:01,000 --> 00:00:02,000\nA\n00:00:03,000 --> 00:00:04,000\nB']
  ])('a timing line inside a block starts the next cue (%s)', (_name, srt) => {
    expect(srtToVtt(srt)).toBe(
      'WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nA\n\n2\n00:00:03.000 --> 00:00:04.000\nB\n\n'
    );
  });

  it.each([
    ['ASS override', '{\\an8}Top', 'Top'],
    ['br between words', 'one<br>two', 'onetwo'],
    ['kept tags', '<b>b</b> <I>i</I> <font color="red">f</font> <c.yellow>c</c>', '<b>b</b> <I>i</I> <font color="red">f</font> <c.yellow>c</c>'],
    ['tags that merely begin with a kept name', '<bold>x</bold><span>y</span><iframe>z', 'xyz'],
    ['event handler attributes', '<font color="red" onclick="evil()" ONMOUSEOVER=x>t</font>', '<font color="red">t</font>'],
    ['script scheme', '<font color="JavaScript:alert(1)">t</font>', '<font color="alert(1)">t</font>'],
    ['empty text after cleaning skips the block', '<span></span>', null],
    ['a line emptied by cleaning goes, the lines after it stay in the cue', 'one\n<span></span>\n \n<</font>\n>two', 'one\n>two'],
    ['an arrow in the text, which would end a WebVTT cue', 'left --> right', 'left --&gt; right'],
    ['an unclosed brace or angle bracket stays', 'a {b <c', 'a {b <c'],
    ['an empty brace pair stays, a later group goes', '{}x{y}z', '{}xz'],
    ['an event handler after a run of blanks', '<font   onclick="e()"  color=red>t</font>', '<font  color=red>t</font>']
  ])('cleans text lines: %s', (_name, line, expected) => {
    const out = srtToVtt(`1\n00:00:01,000 --> 00:00:02,000\n${line}`);
    expect(out).toBe(expected === null ? 'WEBVTT\n\n' : `WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n${expected}\n\n`);
  });
});
