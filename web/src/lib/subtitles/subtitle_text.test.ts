import { describe, expect, it } from 'vitest';
import { normalizeSubtitleText } from './subtitle_text';

describe('normalizeSubtitleText', () => {
  it.each([
    ['non-text', 42, ''],
    ['empty', '', ''],
    ['BOM and zero-width characters', '\uFEFF\uFFFEa\u200Bb\u200Cc\u200Dd\uFEFFe', 'abcde'],
    ['CRLF and CR line breaks', '  1\r\n2\r3\n  ', '1\n2\n3'],
    ['only one leading BOM of each kind is special', '\uFFFE\uFFFEx', '\uFFFEx']
  ])('%s', (_name, input, expected) => {
    expect(normalizeSubtitleText(input)).toBe(expected);
  });
});
