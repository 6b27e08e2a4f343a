// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { cueTextToHtml, sanitizeCueHtml } from './cue_html';
import { INJECTION_CORPUS, matchesExpected } from './cue_injection_corpus';

describe('sanitizeCueHtml', () => {
  it.each(INJECTION_CORPUS.map((c) => [c.name, c.html, c.expected] as const))('%s', (_name, html, expected) => {
    const result = sanitizeCueHtml(html);
    expect(matchesExpected(result, expected), `${JSON.stringify(result)} is not ${JSON.stringify(expected)}`).toBe(true);
  });

  it('is stable when its own output is sanitised again', () => {
    for (const { html } of INJECTION_CORPUS) {
      const once = sanitizeCueHtml(html);
      expect(sanitizeCueHtml(once)).toBe(once);
    }
  });

  it('plain text comes back exactly as the HTML parser would give it', () => {
    const texts = ['plain words', ' spaced  out \n lines ', 'quotes " and \' stay', 'ünïcödé 漢字 🎬', 'a\u00a0b', 'x > y', 'tom & jerry', 'cr\rlf', 'nul\0char'];
    const viaParser = (text: string) => {
      const doc = new DOMParser().parseFromString(`<!DOCTYPE html><body>${text}`, 'text/html');
      const box = doc.createElement('div');
      box.append(...Array.from(doc.body.childNodes));
      return box.innerHTML;
    };
    for (const text of texts) expect(sanitizeCueHtml(text)).toBe(viaParser(text));
  });

  it('strips tags and escapes leftovers when the HTML parser fails', () => {
    const parser = vi.spyOn(Document.prototype, 'createElement').mockImplementation(() => {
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
