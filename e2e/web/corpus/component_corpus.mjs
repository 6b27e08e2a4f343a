// Every media file of the corpus in the playback component in Chromium, through the built element
// script: three seconds of playback (or to the end of a shorter file), then one seek to the middle
// and half a second more (a file shorter than that is watched to its end each time). A file that Debian's ffmpeg decodes passes when it plays without the error
// screen, shows pictures where it has a picture stream and comes out of the seek playing on (or
// ended); a file that ffmpeg cannot decode passes when the element shows its error screen.
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { fileURLToPath } from 'node:url';

import { corpusFiles, ffmpegReference, printTable } from '../../../tools/corpus/corpus.mjs';
import { CHROMIUM_FLAGS, launchBrowser, serveSite, waitInPage } from '../browser.mjs';

const SCRIPT = '/vendor/vexi-player/element.slim.global.js';
const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">
<div style="width:640px;height:360px"><vexi-player id="v" engine="wasm" sw="auto" wasmurl="/vendor/vexi-player/vexi.wasm" playsinline></vexi-player></div>
<script src="${SCRIPT}"></script></body></html>`;
const PLAY_S = 3;
const AFTER_SEEK_S = 0.5;
// Two tabs at a time: software decoding shares the machine's cores with the other tab.
const PARALLEL = 2;

/** Plays one file in a fresh tab; answers what the element did. */
async function playFile(browser, origin, index, name) {
  const tab = await browser.context.newPage();
  try {
    await tab.goto(`${origin}/__corpus_play__/`);
    await waitInPage(tab, () => customElements.get('vexi-player'));
    await tab.evaluate(async ({ index, name }) => {
      const bytes = await (await fetch(`/__corpus__/${index}`)).arrayBuffer();
      const v = document.getElementById('v');
      window.__events = [];
      for (const type of ['canplay', 'playing', 'waiting', 'seeked', 'ended', 'error', 'errordisplay', 'notice']) {
        v.addEventListener(type, (e) => window.__events.push({ type, detail: e.detail?.title ?? (e.detail instanceof Error ? e.detail.message : e.detail) }));
      }
      // Pictures presented, summed across the renderer's counter resets (a seek clears it).
      window.__pictures = 0;
      let last = 0;
      setInterval(() => {
        const now = v.player?.getRenderHealth?.().framesPresented ?? 0;
        window.__pictures += now >= last ? now - last : now;
        last = now;
      }, 40);
      v.src = new File([bytes], name, { lastModified: 1700000000000 });
    }, { index, name });
    const has = (type) => tab.evaluate((type) => window.__events.some((e) => e.type === type), type);
    const settled = () => window.__events.some((e) => e.type === 'canplay' || e.type === 'errordisplay');
    await waitInPage(tab, settled, undefined, 30_000).catch(() => undefined);
    if (await has('canplay')) {
      await tab.evaluate(() => document.getElementById('v').play().catch(() => undefined));
      // A file shorter than the span is watched to its end (its picture, or its error, may come last).
      const played = (span) => {
        const v = document.getElementById('v');
        const end = Number.isFinite(v.duration) && v.duration > 0 ? v.duration : Infinity;
        return (end > span && v.currentTime >= span) || v.ended || window.__events.some((e) => e.type === 'errordisplay');
      };
      await waitInPage(tab, played, PLAY_S, (PLAY_S + 12) * 1000).catch(() => undefined);
    }
    const first = await tab.evaluate(() => document.getElementById('v').currentTime);
    let seek = null;
    if (await has('canplay') && !(await has('errordisplay'))) {
      seek = await tab.evaluate(() => {
        const v = document.getElementById('v');
        const target = Number.isFinite(v.duration) && v.duration > 0 ? v.duration / 2 : 0;
        window.__seekedBefore = window.__events.filter((e) => e.type === 'seeked').length;
        v.currentTime = target;
        if (v.paused && !v.ended) void v.play().catch(() => undefined);
        return { target };
      });
      const resumed = ({ target, span }) => {
        const v = document.getElementById('v');
        const seeked = window.__events.filter((e) => e.type === 'seeked').length > window.__seekedBefore;
        const short = Number.isFinite(v.duration) && v.duration < 2 * span;
        return (seeked && (v.ended || (!short && (v.currentTime >= target + span || v.currentTime >= v.duration - 0.3)))) ||
          window.__events.some((e) => e.type === 'errordisplay');
      };
      seek.resumed = await waitInPage(tab, resumed, { target: seek.target, span: AFTER_SEEK_S }, 30_000).then(() => true, () => false);
    }
    return await tab.evaluate(({ first, seek }) => {
      const v = document.getElementById('v');
      const events = window.__events;
      return {
        first, seek, time: v.currentTime, duration: v.duration, ended: v.ended,
        frames: window.__pictures,
        errorScreen: events.find((e) => e.type === 'errordisplay')?.detail ?? null,
        errors: events.filter((e) => e.type === 'error').map((e) => String(e.detail)).slice(0, 2),
        notices: events.filter((e) => e.type === 'notice').map((e) => String(e.detail)),
      };
    }, { first, seek });
  } finally {
    await tab.close().catch(() => undefined);
  }
}

function verdict(reference, r) {
  const decodable = reference.video > 0 || reference.audio > 0;
  if (r.crashed) return [false, `tab failed: ${r.crashed}`];
  if (r.errorScreen) return [!decodable, `error screen "${r.errorScreen}"${decodable ? ' (ffmpeg decodes it)' : ''}`];
  const problems = [];
  const shortFile = Number.isFinite(r.duration) && r.duration < PLAY_S;
  if (!decodable) problems.push('plays with nothing ffmpeg can decode, no error shown');
  if (!(r.first >= Math.min(PLAY_S, (r.duration || 0) - 0.3) || (shortFile && r.seek))) problems.push(`played only to ${r.first.toFixed(2)} s`);
  if (reference.video > 0 && r.frames === 0) problems.push('no picture shown');
  if (r.seek && !r.seek.resumed) problems.push(`seek to ${r.seek.target.toFixed(2)} s did not resume (at ${r.time.toFixed(2)} s)`);
  const detail = `${r.frames} pictures, ${r.first.toFixed(2)} s, seek ${r.seek ? r.seek.target.toFixed(2) : '-'} -> ${r.time.toFixed(2)} s` +
    (r.notices.length ? `; notice "${r.notices[0]}"` : '') + (r.errors.length ? `; error "${r.errors[0]}"` : '');
  return [problems.length === 0, [...problems, detail].join('; ')];
}

export async function runComponentCorpus() {
  const files = corpusFiles('media');
  const references = await Promise.all(files.map((f) => ffmpegReference(f)));
  const extra = { '/__corpus_play__/': ['text/html; charset=utf-8', PAGE] };
  files.forEach((file, i) => { extra[`/__corpus__/${i}`] = ['application/octet-stream', readFileSync(file)]; });
  const site = await serveSite({ extra });
  const browser = await launchBrowser({
    args: [...CHROMIUM_FLAGS, '--autoplay-policy=no-user-gesture-required', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  const results = new Array(files.length);
  let next = 0;
  async function worker() {
    while (next < files.length) {
      const i = next++;
      results[i] = await playFile(browser, site.origin, i, basename(files[i])).catch((error) => ({ crashed: error.message.split('\n')[0] }));
    }
  }
  try {
    await Promise.all(Array.from({ length: PARALLEL }, worker));
  } finally {
    await browser.close();
    await site.close();
  }
  const rows = files.map((file, i) => {
    const [ok, detail] = verdict(references[i], results[i]);
    return { file, ok, detail };
  });
  return printTable('component', 'corpus component (Chromium)', rows);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  runComponentCorpus().then(({ unexpected }) => { process.exitCode = unexpected ? 1 : 0; });
}
