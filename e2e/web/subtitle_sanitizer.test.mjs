// The cue sanitiser in Chromium against a live document: every case of the injection corpus
// must come out as in the unit tests, and inserting the result into a styled page must run
// nothing, load nothing and pick up none of the page's styles.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { useSite, webDir } from './browser.mjs';

const ts = createRequire(join(webDir, 'package.json'))('typescript');

/** Strips the types of one dependency-free TypeScript module so the browser can import it. */
function moduleSource(relativePath) {
  const source = readFileSync(join(webDir, relativePath), 'utf8');
  return ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } }).outputText;
}

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><style>
  .hidden, .fixed, .danger { display: none !important; }
  span, c, v { color: rgb(1, 2, 3); }
</style></head><body><div id="cues"></div></body></html>`;

const files = {
  '/__subtitles__/': ['text/html; charset=utf-8', PAGE],
  '/__subtitles__/cue_html.js': ['text/javascript', moduleSource('src/lib/subtitles/cue_html.ts')],
  '/__subtitles__/cue_injection_corpus.js': ['text/javascript', moduleSource('src/lib/subtitles/cue_injection_corpus.ts')]
};

const requests = [];

const env = useSite(files);

test('sanitised cues run nothing, load nothing and keep away from the page styles', async () => {
  const page = await env.browser.context.newPage();
  page.on('request', (request) => requests.push(request.url()));
  const dialogs = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    return dialog.dismiss();
  });
  await page.goto(`${env.site.origin}/__subtitles__/`);

  const { matchesExpected } = await import(`data:text/javascript,${encodeURIComponent(files['/__subtitles__/cue_injection_corpus.js'][1])}`);
  const results = await page.evaluate(async () => {
    const { sanitizeCueHtml, cueTextToHtml } = await import('/__subtitles__/cue_html.js');
    const { INJECTION_CORPUS } = await import('/__subtitles__/cue_injection_corpus.js');
    const container = document.getElementById('cues');
    return INJECTION_CORPUS.map((c) => {
      const sanitised = sanitizeCueHtml(c.html);
      // Inserted as the page's renderer does: HTML text into a live element.
      container.innerHTML = cueTextToHtml(c.html);
      const elements = [...container.querySelectorAll('*')];
      return {
        name: c.name,
        sanitised,
        expected: c.expected,
        again: sanitizeCueHtml(sanitised),
        tags: elements.map((e) => e.localName),
        attributes: elements.flatMap((e) => e.getAttributeNames()),
        hiddenByPage: elements.filter((e) => getComputedStyle(e).display === 'none').map((e) => e.outerHTML),
        pageColoured: elements.filter((e) => e.getAttribute('class') !== null && getComputedStyle(e).color === 'rgb(1, 2, 3)' && e.className.split(' ').some((n) => !n.startsWith('tvsub-')))
          .map((e) => e.outerHTML)
      };
    });
  });
  await page.waitForTimeout(300);

  const allowedTags = new Set(['b', 'i', 'u', 'em', 'strong', 'font', 'c', 'v', 'ruby', 'rt', 'span', 'br']);
  for (const r of results) {
    assert.ok(matchesExpected(r.sanitised, r.expected), `${r.name}: ${JSON.stringify(r.sanitised)} is not ${JSON.stringify(r.expected)}`);
    assert.equal(r.again, r.sanitised, `${r.name}: sanitising twice changes nothing`);
    assert.deepEqual(r.tags.filter((t) => !allowedTags.has(t)), [], `${r.name}: only whitelisted elements`);
    assert.deepEqual(r.attributes.filter((a) => !['class', 'lang', 'color'].includes(a)), [], `${r.name}: only whitelisted attributes`);
    assert.deepEqual(r.hiddenByPage, [], `${r.name}: page styles do not reach cue classes`);
    assert.deepEqual(r.pageColoured, [], `${r.name}: class names carry our prefix`);
  }
  assert.equal(await page.evaluate(() => window.__pwned), undefined, 'no injected script ran');
  assert.deepEqual(dialogs, []);
  const foreign = requests.filter((url) => !url.startsWith(env.site.origin) || !(new URL(url).pathname in files));
  assert.deepEqual(foreign, [], 'no injected resource was requested');
});
