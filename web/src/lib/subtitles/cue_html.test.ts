// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { cueTextToHtml, sanitizeCueHtml } from './cue_html';
import { INJECTION_CORPUS } from './cue_injection_corpus';

describe('sanitizeCueHtml', () => {
  it.each(INJECTION_CORPUS.map((c) => [c.name, c.html, c.expected]))('%s', (_name, html, expected) => {
    expect(sanitizeCueHtml(html)).toBe(expected);
  });

  it('is stable when its own output is sanitised again', () => {
    for (const { html } of INJECTION_CORPUS) {
      const once = sanitizeCueHtml(html);
      expect(sanitizeCueHtml(once)).toBe(once);
    }
  });

  it('strips tags and escapes leftovers when the HTML parser fails', () => {
    const parser = vi.spyOn(DOMParser.prototype, 'parseFromString').mockImplementation(() => {
      throw new Error('refused');
    });
    try {
      expect(sanitizeCueHtml('<b>x</b> <img src=x onerror=alert(1)')).toBe('x &lt;img src=x onerror=alert(1)');
    } finally {
      parser.mockRestore();
    }
  });
});

describe('cueTextToHtml', () => {
  it.each([
    [undefined, ''],
    ['', ''],
    ['a\nb', 'a<br>b'],
    ['<i>a\nb</i>', '<i>a<br>b</i>']
  ])('%s', (text, expected) => {
    expect(cueTextToHtml(text)).toBe(expected);
  });
});
