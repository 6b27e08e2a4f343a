#!/usr/bin/env bash
# Subtitle benchmarks:
#  1. a generated 2-hour ASS file (30,000 events) and an equal SRT converted to cues by the page's
#     converter, beside Debian's `ffmpeg -i in.ass out.vtt` on the same input (ratio < 1: ours is faster),
#     in Node (jsdom's HTML parser, slow) and in Chromium (the browser's own parser);
#  2. the embedded-subtitle reader walking a generated 1 GB Matroska file (MB/s of file read).
# Everything is generated in a temporary folder and removed afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
web="$root/web"
# shellcheck source=common/bundle_page_modules.sh
source "$root/tools/bench/common/bundle_page_modules.sh"
for tool in ffmpeg node; do
  command -v "$tool" >/dev/null || { echo "[bench subtitles] $tool is missing (tools/deps/subtitles.apt)"; exit 1; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/tavelo-subs-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Bundles the converter, the cue parser and the track reader for node.
bundle_page_modules "$work" subs.mjs <<TS
export { convertSubtitleToVtt } from '$web/src/lib/subtitles/convert_subtitle.ts';
export { parseVttCues } from '$web/src/lib/subtitles/vtt_cues.ts';
export { extractEmbeddedSubtitles } from '$web/src/lib/matroska/embedded_subtitles.ts';
TS

# 1. Generated subtitle texts: 30,000 events over 2 hours, a quarter of them styled or positioned.
node --input-type=module -e "
  import { writeFileSync } from 'node:fs';
  const work = process.argv[1];
  const ass = (ms) => { const cs = Math.floor(ms / 10); const s = Math.floor(cs / 100);
    return Math.floor(s / 3600) + ':' + String(Math.floor(s / 60) % 60).padStart(2, '0') + ':' + String(s % 60).padStart(2, '0') + '.' + String(cs % 100).padStart(2, '0'); };
  const srt = (ms) => { const s = Math.floor(ms / 1000);
    return [Math.floor(s / 3600), Math.floor(s / 60) % 60, s % 60].map((n) => String(n).padStart(2, '0')).join(':') + ',' + String(ms % 1000).padStart(3, '0'); };
  const head = ['[Script Info]', 'ScriptType: v4.00+', 'PlayResX: 1920', 'PlayResY: 1080', '', '[V4+ Styles]',
    'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding',
    'Style: Default,Arial,48,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,20,20,40,1',
    'Style: Sign,Arial,40,&H0000FFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,8,20,20,40,1',
    '', '[Events]', 'Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text'];
  const assLines = [...head]; const srtBlocks = [];
  for (let i = 0; i < 30000; i++) {
    const start = i * 240, end = start + 2000;
    const text = i % 4 === 0 ? '{\\\\pos(' + (200 + (i % 7) * 100) + ',100)}Sign ' + i
      : i % 4 === 1 ? '{\\\\i1}Line ' + i + '{\\\\i0}\\\\Nsecond line, with commas' : 'Plain dialogue number ' + i;
    assLines.push('Dialogue: 0,' + ass(start) + ',' + ass(end) + ',' + (i % 4 === 0 ? 'Sign' : 'Default') + ',,0,0,0,,' + text);
    srtBlocks.push((i + 1) + '\n' + srt(start) + ' --> ' + srt(end) + '\n' + (i % 4 === 1 ? '<i>Line ' + i + '</i>\nsecond line' : 'Plain dialogue number ' + i) + '\n');
  }
  writeFileSync(work + '/in.ass', assLines.join('\n') + '\n');
  writeFileSync(work + '/in.srt', srtBlocks.join('\n'));
" "$work"

now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1e6 }'; }
ffmpeg_ms() {
  local input="$1" best=""
  for _ in 1 2 3; do
    local t0 t1; t0=$(now_ms)
    ffmpeg -v error -y -i "$input" "$work/out.vtt"
    t1=$(now_ms)
    best=$(awk -v a="$best" -v b="$(awk -v x="$t0" -v y="$t1" 'BEGIN{print y-x}')" 'BEGIN{ if (a=="" || b<a) print b; else print a }')
  done
  echo "$best"
}
ass_ffmpeg=$(ffmpeg_ms "$work/in.ass")
srt_ffmpeg=$(ffmpeg_ms "$work/in.srt")

(cd "$web" && node --input-type=module -e "
  import { readFileSync } from 'node:fs';
  import { JSDOM } from 'jsdom';
  globalThis.DOMParser = new JSDOM('').window.DOMParser;
  const work = process.argv[1];
  const { convertSubtitleToVtt, parseVttCues } = await import(work + '/dist/subs.mjs');
  for (const [ext, ffmpegMs] of [['ass', Number(process.argv[2])], ['srt', Number(process.argv[3])]]) {
    const text = readFileSync(work + '/in.' + ext, 'utf8');
    let best = Infinity, convertBest = Infinity, cues = 0;
    for (let run = 0; run < 3; run++) {
      const t0 = performance.now();
      const vtt = convertSubtitleToVtt(text, ext);
      const t1 = performance.now();
      cues = parseVttCues(vtt).length;
      const t2 = performance.now();
      convertBest = Math.min(convertBest, t1 - t0);
      best = Math.min(best, t2 - t0);
    }
    console.log('[bench subtitles] ' + ext.toUpperCase() + ' 30000 events -> ' + cues + ' cues: convert ' + convertBest.toFixed(1) +
      ' ms, convert+parse ' + best.toFixed(1) + ' ms; ffmpeg -i in.' + ext + ' out.vtt ' + ffmpegMs.toFixed(1) +
      ' ms; ratio convert/ffmpeg ' + (convertBest / ffmpegMs).toFixed(2) + ', convert+parse/ffmpeg ' + (best / ffmpegMs).toFixed(2));
  }
" "$work" "$ass_ffmpeg" "$srt_ffmpeg")

# The same conversion and cue parse in Chromium, whose HTML parser the page really uses.
if [[ -x "${CHROMIUM_PATH:-/usr/bin/chromium}" ]]; then
  (cd "$web" && node --input-type=module -e "
    import { createServer } from 'node:http';
    import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
    import { createRequire } from 'node:module';
    const work = process.argv[1];
    const { chromium } = createRequire(process.cwd() + '/package.json')('playwright-core');
    const files = { '/': ['text/html', '<!doctype html><title>bench</title>'], '/subs.mjs': ['text/javascript', readFileSync(work + '/dist/subs.mjs')],
      '/in.ass': ['text/plain', readFileSync(work + '/in.ass')], '/in.srt': ['text/plain', readFileSync(work + '/in.srt')] };
    const server = createServer((req, res) => { const f = files[req.url]; if (!f) return res.writeHead(404).end(); res.writeHead(200, { 'Content-Type': f[0] }).end(f[1]); });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const profile = mkdtempSync(work + '/chromium-');
    const context = await chromium.launchPersistentContext(profile, { executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium', headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'] });
    const page = await context.newPage();
    await page.goto('http://127.0.0.1:' + server.address().port + '/');
    const results = await page.evaluate(async () => {
      const { convertSubtitleToVtt, parseVttCues } = await import('/subs.mjs');
      const out = [];
      for (const ext of ['ass', 'srt']) {
        const text = await (await fetch('/in.' + ext)).text();
        let best = Infinity, cues = 0;
        for (let run = 0; run < 3; run++) {
          const t0 = performance.now();
          cues = parseVttCues(convertSubtitleToVtt(text, ext)).length;
          best = Math.min(best, performance.now() - t0);
        }
        out.push([ext, cues, best]);
      }
      return out;
    });
    const ffmpeg = { ass: Number(process.argv[2]), srt: Number(process.argv[3]) };
    for (const [ext, cues, ms] of results) {
      console.log('[bench subtitles] Chromium ' + ext.toUpperCase() + ' -> ' + cues + ' cues: convert+parse ' + ms.toFixed(1) + ' ms; ratio to ffmpeg ' + (ms / ffmpeg[ext]).toFixed(2));
    }
    await context.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  " "$work" "$ass_ffmpeg" "$srt_ffmpeg")
else
  echo "[bench subtitles] Chromium not found: the in-browser cue parse is not measured"
fi

# 2. A 1 GB Matroska file: raw 720p video in clusters of about 4 frames, one SRT track.
node --input-type=module -e "
  import { writeFileSync } from 'node:fs';
  const blocks = [];
  for (let i = 0; i < 60; i++) blocks.push((i + 1) + '\n00:00:' + String(i % 60).padStart(2, '0') + ',000 --> 00:00:' + String(i % 60).padStart(2, '0') + ',900\nLine ' + i + '\n');
  writeFileSync(process.argv[1] + '/walk.srt', blocks.join('\n'));
" "$work"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25" -i "$work/walk.srt" -map 0 -map 1 \
  -frames:v 740 -c:v rawvideo -pix_fmt yuv420p -c:s srt "$work/walk.mkv"
(cd "$web" && node --input-type=module -e "
  import { open } from 'node:fs/promises';
  const work = process.argv[1];
  const { extractEmbeddedSubtitles } = await import(work + '/dist/subs.mjs');
  const handle = await open(work + '/walk.mkv');
  const size = (await handle.stat()).size;
  let bytesRead = 0, reads = 0;
  const file = { size, slice: (start, end) => ({ arrayBuffer: async () => {
    const buf = Buffer.allocUnsafe(end - start);
    const { bytesRead: n } = await handle.read(buf, 0, end - start, start);
    bytesRead += n; reads += 1;
    return buf.buffer.slice(buf.byteOffset, buf.byteOffset + n);
  } }) };
  let best = Infinity, events = 0;
  for (let run = 0; run < 2; run++) {
    bytesRead = 0; reads = 0;
    const t0 = performance.now();
    const [track] = await extractEmbeddedSubtitles(file);
    best = Math.min(best, (performance.now() - t0) / 1000);
    events = (track?.rawContent.match(/-->/g) ?? []).length;
  }
  await handle.close();
  const mb = bytesRead / 1e6;
  console.log('[bench subtitles] Matroska walk: ' + (size / 1e6).toFixed(0) + ' MB file, ' + mb.toFixed(0) + ' MB read in ' + reads +
    ' reads, ' + events + ' events, ' + best.toFixed(2) + ' s, ' + (mb / best).toFixed(0) + ' MB/s');
" "$work")
