/**
 * Hostile cue texts and what must be left of them. Shared by the unit tests and the
 * browser check so both judge the sanitiser against the same corpus.
 */
export interface InjectionCase {
  name: string;
  html: string;
  /** What is left; a list where HTML parsers may differ (each answer is inert text). */
  expected: string | string[];
}

/** True when a sanitised result is one of the expected answers of its case. */
export function matchesExpected(result: string, expected: string | string[]): boolean {
  return Array.isArray(expected) ? expected.includes(result) : result === expected;
}

export const INJECTION_CORPUS: InjectionCase[] = [
  { name: 'img onerror', html: 'a<img src=x onerror="window.__pwned=1">b', expected: 'ab' },
  { name: 'script leaves its text', html: '<script>window.__pwned=1</script>x', expected: 'window.__pwned=1x' },
  { name: 'style leaves its text', html: '<style>body{display:none}</style>x', expected: 'body{display:none}x' },
  { name: 'svg with onload and style', html: '<svg onload="window.__pwned=1"><style>*{color:red}</style><b>s</b></svg>', expected: '*{color:red}<b>s</b>' },
  { name: 'javascript link', html: '<a href="javascript:window.__pwned=1">link</a>', expected: 'link' },
  { name: 'event attribute on a kept tag', html: '<b onclick="window.__pwned=1" style="color:red">b</b>', expected: '<b>b</b>' },
  { name: 'mis-nested noscript', html: '<noscript><p title="</noscript><img src=x onerror=window.__pwned=1>">', expected: ['', '&lt;p title=""&gt;'] },
  { name: 'mis-nested title', html: '<title><img src=x onerror=window.__pwned=1></title>t', expected: '&lt;img src=x onerror=window.__pwned=1&gt;t' },
  { name: 'iframe srcdoc', html: '<iframe srcdoc="<script>window.__pwned=1</script>"></iframe>i', expected: 'i' },
  { name: 'colour with url(', html: '<font color="url(http://x/)">f</font>', expected: '<font>f</font>' },
  { name: 'colour with ;', html: '<font color="red;background:url(x)">f</font>', expected: '<font>f</font>' },
  { name: 'colour with :', html: '<font color="expression:1">f</font>', expected: '<font>f</font>' },
  { name: 'kept colour', html: '<font color="#FFaa00">f</font><font color=red>g</font>', expected: '<font color="#FFaa00">f</font><font color="red">g</font>' },
  { name: 'class names get our prefix', html: '<span class="fixed inset-0 hidden">c</span><c class="tvsub-x">d</c>', expected: '<span class="tvsub-fixed tvsub-inset-0 tvsub-hidden">c</span><c class="tvsub-x">d</c>' },
  { name: 'class with selector characters dropped', html: '<span class="a:hover [x]">c</span>', expected: '<span>c</span>' },
  { name: 'lang copied, comments dropped', html: '<v lang="id">v<!-- secret --></v><ruby>漢<rt>kan</rt></ruby><br>', expected: '<v lang="id">v</v><ruby>漢<rt>kan</rt></ruby><br>' },
  { name: 'template content dropped', html: '<template><img src=x onerror=window.__pwned=1></template>t', expected: 't' },
  { name: 'entities stay escaped', html: '&lt;img src=x onerror=1&gt; &amp;', expected: '&lt;img src=x onerror=1&gt; &amp;' }
];
