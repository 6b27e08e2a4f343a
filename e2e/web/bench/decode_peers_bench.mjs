// Software video decoding of the engine beside npm's `@ffmpeg/core` (single thread), in one
// headless Chromium on a cross-origin isolated page, on the same files:
//   ours single    the single-thread module (vexi.wasm), the packets decoded from memory
//   ours threads   the threaded module (vexi-threads.wasm, decoder threads on its worker pool)
//   @ffmpeg/core   `-threads 1 -i FILE -map 0:v:0 -f null -` less the same run with `-c copy`
//                  (its demux and start), so that the figure is its decode alone
//   base threads   with BASE=1, a second threaded module from <folder>/base/ (an older build),
//                  so that a before/after comparison alternates in the same run
// Frames per second of decoding only (no picture conversion), each the median of RUNS passes
// after a warm-up pass; implementations alternate. A file's decoders are closed before the next
// file, so each threaded decoder finds the module's worker pool free; a threaded decoder that
// opened on one thread all the same (its fallback) fails the run instead of being measured.
//   node decode_peers_bench.mjs <folder: media files, peers/node_modules, ours/vexi{,-threads}.*> FILE...
import { launchBrowser, serveSite } from '../browser.mjs';

const [folder, ...files] = process.argv.slice(2);
const RUNS = Number(process.env.RUNS ?? 3);
const PAGE = '<!doctype html><meta charset="utf-8"><title>decode peers</title>';
const ISOLATION = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };

const site = await serveSite({ root: folder, headers: () => ISOLATION,
  extra: { '/__bench__/': ['text/html; charset=utf-8', PAGE] } });
const browser = await launchBrowser();
const page = await browser.context.newPage();
page.on('pageerror', (error) => console.error(`[bench decode peers] page error: ${error.message}`));
await page.goto(`${site.origin}/__bench__/`);

const isolated = await page.evaluate(() => crossOriginIsolated);
if (!isolated) throw new Error('the bench page is not cross-origin isolated');

await page.evaluate(async (withBase) => {
  const now = () => performance.now();
  // The engine's warnings are kept: a decoder that fell back to one thread says so there.
  const fallbacks = [];
  const engine = async (dir, name) => {
    const factory = (await import(`${dir}/${name}.js`)).default;
    const m = await factory({
      locateFile: (file) => `${dir}/${file}`,
      mainScriptUrlOrBlob: new URL(`${dir}/${name}.js`, location.href).href,
      printErr: (text) => { if (/did not open with \d+ threads/.test(text)) fallbacks.push(text); },
    });
    m._vexi_set_log_level(24);  // warnings
    return m;
  };
  const modules = {
    'ours single': await engine('/ours', 'vexi'),
    'ours threads': await engine('/ours', 'vexi-threads'),
  };
  if (withBase) modules['base threads'] = await engine('/base', 'vexi-threads');
  const createFFmpegCore = (await import('/peers/node_modules/@ffmpeg/core/dist/esm/ffmpeg-core.js')).default;
  // A fresh instance per file: one whose run failed (no decoder for the codec) crashes or hangs
  // in the next file's run.
  let ffmpeg = null;
  // Its log tells how many frames a run decoded (a build without a decoder for the codec decodes none).
  let ffmpegFrames = 0;
  const ffmpegCore = async () => {
    if (ffmpeg) return ffmpeg;
    ffmpeg = await createFFmpegCore({ locateFile: (name) => `/peers/node_modules/@ffmpeg/core/dist/esm/${name}` });
    ffmpeg.setLogger?.(({ message }) => {
      const found = /frame=\s*(\d+)/.exec(message ?? '');
      if (found) ffmpegFrames = Number(found[1]);
    });
    return ffmpeg;
  };
  const bytesOf = new Map();
  const prepared = new Map();

  // Opens the file in the module (reads answered from memory), enables the first video stream's
  // decoder and reads that stream's packets into memory once.
  async function prepare(name, path) {
    const m = modules[name];
    const bytes = bytesOf.get(path);
    const ctx = m._vexi_create();
    m._vexi_set_file_size(ctx, bytes.length >>> 0, Math.floor(bytes.length / 2 ** 32));
    m.onReadRequest = (offset, size) => {
      const pending = m.pendingRead;
      const at = Number(offset);
      queueMicrotask(() => {
        const chunk = bytes.subarray(at, Math.min(at + size, bytes.length));
        m.HEAPU8.set(chunk, pending.dest);
        m.pendingRead = null;
        pending.resolve(chunk.length);
      });
    };
    const streams = await m.vexiCallSuspending('vexi_open', [ctx]);
    if (streams <= 0) throw new Error(`${name}: open failed (${streams})`);
    const info = m._malloc(344);
    let stream = -1;
    for (let i = 0; i < streams && stream < 0; i++) {
      m._vexi_get_stream_info(ctx, i, info);
      if (new DataView(m.HEAPU8.buffer, info, 344).getInt32(4, true) === 0) stream = i;
    }
    m._free(info);
    if (stream < 0 || m._vexi_enable_decoder(ctx, stream, 0, 0) !== 0) throw new Error(`${name}: no video decoder`);
    if (fallbacks.length) throw new Error(`${name}: ${fallbacks.join('; ')}`);
    const BUFFER = 10485760;
    const record = m._malloc(48);
    const buffer = m._malloc(BUFFER);
    const packets = [];
    for (;;) {
      const size = await m.vexiCallSuspending('vexi_read_frame', [ctx, record, buffer, BUFFER]);
      if (size <= 0) break;
      const view = new DataView(m.HEAPU8.buffer, record, 48);
      if (view.getInt32(0, true) !== stream) continue;
      packets.push({ pts: view.getFloat64(8, true), dts: view.getFloat64(16, true), key: view.getInt32(4, true),
        data: m.HEAPU8.slice(buffer, buffer + size) });
    }
    m._free(record);
    m._free(buffer);
    const data = m._malloc(Math.max(...packets.map((p) => p.data.length)));
    return { m, ctx, stream, packets, data };
  }

  // Every packet decoded once, the decoder drained at the end: frames per second.
  function pass({ m, ctx, stream, packets, data }) {
    m._vexi_flush_decoder(ctx, stream);
    let frames = 0;
    const t = now();
    for (const p of packets) {
      m.HEAPU8.set(p.data, data);
      m._vexi_send_packet(ctx, stream, data, p.data.length, p.pts, p.dts, p.key);
      while (m._vexi_receive_frame(ctx, stream) === 0) frames++;
    }
    m._vexi_send_packet(ctx, stream, 0, 0, 0, 0, 0);
    while (m._vexi_receive_frame(ctx, stream) === 0) frames++;
    return { fps: frames / ((now() - t) / 1000), frames };
  }

  const ours = async (name, path) => {
    const key = `${name} ${path}`;
    if (!prepared.has(key)) prepared.set(key, await prepare(name, path));
    return pass(prepared.get(key));
  };
  const impl = Object.fromEntries(Object.keys(modules).map((name) => [name, (path) => ours(name, path)]));
  Object.assign(impl, {
    async '@ffmpeg/core'(path) {
      const name = `in_${path.split('/').pop()}`;
      const ffmpeg = await ffmpegCore();
      if (!prepared.has(name)) {
        ffmpeg.FS.writeFile(name, bytesOf.get(path));
        prepared.set(name, true);
      }
      const run = (...args) => {
        const t = now();
        ffmpeg.exec('-nostdin', '-hide_banner', '-threads', '1', ...args);
        ffmpeg.reset?.();
        return now() - t;
      };
      const copy = run('-i', name, '-map', '0:v:0', '-c', 'copy', '-f', 'null', '-');
      ffmpegFrames = 0;
      const decode = run('-i', name, '-map', '0:v:0', '-f', 'null', '-');
      return { decodeMs: decode - copy, frames: ffmpegFrames };
    },
  });

  window.bench = {
    names: Object.keys(impl),
    async load(path) {
      bytesOf.set(path, new Uint8Array(await (await fetch(path)).arrayBuffer()));
    },
    run: (name, path) => impl[name](path),
    // Closes the file's contexts in our modules (their decoders' threads go back to the pool).
    release(path) {
      for (const name of Object.keys(modules)) {
        const key = `${name} ${path}`;
        const p = prepared.get(key);
        if (!p) continue;
        p.m._free(p.data);
        p.m._vexi_destroy(p.ctx);
        prepared.delete(key);
      }
      prepared.delete(`in_${path.split('/').pop()}`);
      ffmpeg = null;
      bytesOf.delete(path);
    },
  };
}, process.env.BASE === '1');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const line = (text) => console.log(`[bench decode peers] ${text}`);
line(`cross-origin isolated page; hardware concurrency ${await page.evaluate(() => navigator.hardwareConcurrency)}`);
for (const file of files) {
  await page.evaluate((path) => window.bench.load(path), `/${file}`);
  const names = await page.evaluate(() => window.bench.names);
  const results = Object.fromEntries(names.map((name) => [name, []]));
  for (let run = 0; run <= RUNS; run++) {
    for (const name of names) {
      const r = await page.evaluate(([n, p]) => window.bench.run(n, p), [name, `/${file}`]);
      if (run > 0) results[name].push(r);  // the first round warms every implementation up
    }
  }
  await page.evaluate((path) => window.bench.release(path), `/${file}`);
  const frames = results['ours single'][0].frames;
  const single = median(results['ours single'].map((r) => r.fps));
  const threads = median(results['ours threads'].map((r) => r.fps));
  const peerFrames = results['@ffmpeg/core'][0].frames;
  if (results['base threads']) {
    const base = median(results['base threads'].map((r) => r.fps));
    line(`${file}: base threads ${base.toFixed(1)} fps, ours threads ${threads.toFixed(1)} fps (new/base ${(threads / base).toFixed(2)}x)`);
  }
  const ours = `ours single ${single.toFixed(1)} fps, ours threads ${threads.toFixed(1)} fps (threads/single ${(threads / single).toFixed(2)}x)`;
  if (peerFrames !== frames) {
    line(`${file} (${frames} frames): ${ours}; @ffmpeg/core decoded ${peerFrames} frames: not compared`);
    continue;
  }
  const peer = frames / (median(results['@ffmpeg/core'].map((r) => r.decodeMs)) / 1000);
  line(`${file} (${frames} frames): @ffmpeg/core -threads 1 ${peer.toFixed(1)} fps; `
    + `ours single ${single.toFixed(1)} fps (${(single / peer).toFixed(2)}x); `
    + `ours threads ${threads.toFixed(1)} fps (${(threads / peer).toFixed(2)}x, goal >= 1.5x)`);
}
await browser.close();
await site.close();
