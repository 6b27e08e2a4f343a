// Every subtitle file of the corpus through the page's own readers in Chromium: the bytes decoded as
// the page decodes a subtitle file, converted to WebVTT and parsed into cues. A file passes when
// nothing throws, the output is WebVTT, and a file that holds timed lines gives cues (one that holds
// none gives none or the converter's parse-error cue).
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, extname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { corpusFiles, printTable } from '../../../tools/corpus/corpus.mjs';
import { launchBrowser, serveSite, waitInPage, webDir } from '../browser.mjs';

const webRequire = createRequire(join(webDir, 'package.json'));

const ENTRY = `export { decodeSubtitleBytes } from '$lib/subtitles/subtitle_bytes';
export { convertSubtitleToVtt, PARSE_ERROR_VTT } from '$lib/subtitles/convert_subtitle';
export { parseVttCues } from '$lib/subtitles/vtt_cues';`;

/** Bundles the page's subtitle readers from their sources into one module. */
async function bundleReaders() {
  const { build } = await import(pathToFileURL(webRequire.resolve('vite')).href);
  const outDir = mkdtempSync(join(tmpdir(), 'tavelo-subtitle-corpus-'));
  const entry = join(outDir, 'entry.js');
  writeFileSync(entry, ENTRY);
  try {
    await build({
      configFile: false,
      root: webDir,
      logLevel: 'error',
      resolve: { alias: { $lib: join(webDir, 'src/lib') } },
      build: {
        outDir: join(outDir, 'out'), emptyOutDir: true, minify: false,
        lib: { entry, formats: ['es'], fileName: () => 'readers.js' },
        rolldownOptions: { output: { codeSplitting: false } },
      },
    });
    return readFileSync(join(outDir, 'out', 'readers.js'));
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

/**
 * Timed lines in the source: "-->" lines of SRT and WebVTT; Dialogue lines of ASS and SSA that have
 * text to show (not empty, not only a drawing, once the override blocks are gone).
 */
function timedLines(text, ext) {
  if (ext !== '.ass' && ext !== '.ssa') return (text.match(/-->/g) ?? []).length;
  return text.split(/\r\n|\r|\n/).filter((line) => {
    if (!line.startsWith('Dialogue:')) return false;
    const body = line.split(',').slice(9).join(',');
    return !/\\p[1-9]/.test(body) && body.replace(/\{[^}]*\}/g, '').trim() !== '';
  }).length;
}

export async function runSubtitleCorpus() {
  const files = corpusFiles('subtitles');
  const site = await serveSite({
    extra: {
      '/__corpus_subtitles__/': ['text/html; charset=utf-8', '<!doctype html><meta charset="utf-8"><title>subtitles</title>'],
      '/__corpus_subtitles__/readers.js': ['text/javascript; charset=utf-8', await bundleReaders()],
    },
  });
  const browser = await launchBrowser();
  const rows = [];
  try {
    const tab = await browser.context.newPage();
    await tab.goto(`${site.origin}/__corpus_subtitles__/`);
    await tab.evaluate(async () => { window.readers = await import('/__corpus_subtitles__/readers.js'); });
    await waitInPage(tab, () => !!window.readers);
    for (const file of files) {
      const bytes = readFileSync(file);
      const ext = extname(file).toLowerCase();
      const result = await tab.evaluate(({ data, ext }) => {
        const r = window.readers;
        try {
          const started = performance.now();
          const text = r.decodeSubtitleBytes(new Uint8Array(data));
          const vtt = r.convertSubtitleToVtt(text, ext.slice(1));
          const cues = r.parseVttCues(vtt);
          return { text, webvtt: vtt.startsWith('WEBVTT'), parseError: vtt === r.PARSE_ERROR_VTT, cues: cues.length, ms: performance.now() - started };
        } catch (error) {
          return { threw: String(error?.stack ?? error).split('\n')[0] };
        }
      }, { data: [...bytes], ext });
      let ok;
      let detail;
      if (result.threw) {
        ok = false;
        detail = `threw: ${result.threw}`;
      } else {
        const timed = timedLines(result.text, ext);
        ok = result.webvtt && (timed === 0 || (result.cues > 0 && !result.parseError));
        detail = `${result.cues} cues of ${timed} timed lines${result.parseError ? ', parse-error cue' : ''}${result.webvtt ? '' : ', not WebVTT'}, ${result.ms.toFixed(1)} ms`;
      }
      rows.push({ file, ok, detail });
    }
  } finally {
    await browser.close();
    await site.close();
  }
  return printTable('subtitles', 'corpus subtitles (page readers in Chromium)', rows);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  runSubtitleCorpus().then(({ unexpected }) => { process.exitCode = unexpected ? 1 : 0; });
}
