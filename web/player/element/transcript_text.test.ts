// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { activeCueIndex, appendCueText, cueMatches, decodeCueEntities, formatCueTime } from './transcript_text';

function html(text: string, query = ''): string {
  const div = document.createElement('div');
  appendCueText(document, div, text, query);
  return div.innerHTML;
}

describe('transcript text rules', () => {
  it.each([
    [0, '00:00'], [59.99, '00:59'], [61, '01:01'], [3599, '59:59'], [3600, '1:00:00'], [36_125.5, '10:02:05'], [-3, '00:00'], [Number.NaN, '00:00'],
  ])('time %s reads %s', (seconds, text) => {
    expect(formatCueTime(seconds)).toBe(text);
  });

  it.each([
    ['&amp; &lt;&gt; &quot;&apos;', '& <> "\''],
    ['&#65;&#x42;&#X43;', 'ABC'],
    ['&bogus; &#0; &#xD800; &#x110000;', '&bogus; &#0; &#xD800; &#x110000;'],
  ])('entities of %s', (text, decoded) => {
    expect(decodeCueEntities(text)).toBe(decoded);
  });

  it.each([
    ['kept tags', '<i>soft</i> and <B>bold</B> <u>u</u>', '', '<i>soft</i> and <b>bold</b> <u>u</u>'],
    ['other tags and scripts stay text', '<font color="red">x</font><script>alert(1)</script>', '',
      '&lt;font color="red"&gt;x&lt;/font&gt;&lt;script&gt;alert(1)&lt;/script&gt;'],
    ['an encoded tag is text, not a tag', '&lt;b&gt;no&lt;/b&gt;', '', '&lt;b&gt;no&lt;/b&gt;'],
    ['an unclosed tag ends with the cue', '<i>open', '', '<i>open</i>'],
    ['a match across a tag is marked on both sides', 'so <b>ho</b>t today', 'HOT', 'so <b><mark>ho</mark></b><mark>t</mark> today'],
    ['every match, letter case ignored', 'Go go GO', ' go ', '<mark>Go</mark> <mark>go</mark> <mark>GO</mark>'],
    ['a match of a decoded entity', 'Tom &amp; Jerry', '& j', 'Tom <mark>&amp; J</mark>erry'],
  ])('%s', (_name, text, query, expected) => {
    expect(html(text, query)).toBe(expected);
  });

  it.each([
    ['<i>Hello</i> there', 'o t', true], ['<i>Hello</i> there', '<i>', false], ['anything', '   ', true], ['abc', 'abd', false],
  ])('%s matches %j: %s', (text, query, matches) => {
    expect(cueMatches(text, query)).toBe(matches);
  });

  const cues = [{ start: 1, end: 2, text: 'a' }, { start: 5, end: 6, text: 'b' }, { start: 5.5, end: 9, text: 'c' }];
  it.each([
    [0.5, 0, -1], [1, 0, 0], [2.4, 0, 0], [2.6, 0, -1], [5.2, 0, 1], [7, 0, 2], [9.6, 0, -1], [4.5, 1, 2], [1.5, -0.6, -1],
  ])('at %s with delay %s the active row is %s', (time, delay, index) => {
    expect(activeCueIndex(cues, time, delay)).toBe(index);
  });
});
