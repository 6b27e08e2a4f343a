// Demux figures of the component's page path (`Demuxer` over the engine) beside npm's
// `web-demuxer`, `mediabunny` and `@ffmpeg/core` (single thread), in one headless Chromium, on
// the same files held in memory as a `File`:
//   demux   every packet of every stream read once, packets per second (ours: each packet as a
//           view over the engine's buffer, read through the page's file source)
//   open    from nothing to the stream list (module compiled and warmed beforehand)
//   seek    after an open, a seek to the middle and the first packet there (ours with its preload
//           still held, as in a player that seeks before its first picture)
// `@ffmpeg/core` only runs command lines: demux is `-c copy -f null`, open is `-i` alone, and
// a seek cannot be told apart from its open: the `-ss` run with one copied video packet is printed whole.
// Runs alternate between implementations; each figure is the median of RUNS.
//   node demux_peers_bench.mjs <folder: media files, peers/node_modules, ours/ours.mjs, ours/vexi.{js,wasm}> FILE...
import { launchBrowser, serveSite } from '../browser.mjs';

const [folder, ...files] = process.argv.slice(2);
const RUNS = Number(process.env.RUNS ?? 5);
const PAGE = '<!doctype html><meta charset="utf-8"><title>demux peers</title>';

const site = await serveSite({ root: folder, extra: { '/__bench__/': ['text/html; charset=utf-8', PAGE] } });
const browser = await launchBrowser();
const page = await browser.context.newPage();
page.on('pageerror', (error) => console.error(`[bench demux peers] page error: ${error.message}`));
await page.goto(`${site.origin}/__bench__/`);

await page.evaluate(async () => {
  const ours = await import('/ours/ours.mjs');
  ours.setWasmUrl('/ours/vexi.wasm');
  const mb = await import('/peers/node_modules/mediabunny/dist/bundles/mediabunny.mjs');
  const { WebDemuxer } = await import('/peers/node_modules/web-demuxer/dist/web-demuxer.js');
  const createFFmpegCore = (await import('/peers/node_modules/@ffmpeg/core/dist/esm/ffmpeg-core.js')).default;
  const ffmpeg = await createFFmpegCore({ locateFile: (name) => `/peers/node_modules/@ffmpeg/core/dist/esm/${name}` });
  ffmpeg.setLogger?.(() => {});
  const files = new Map();
  const now = () => performance.now();

  // Ours reads as the page does: the file source over a chunk cache of its own per run, its
  // background preload held while the file opens (the player holds it until the first picture).
  const source = (file) => {
    const fileSource = new ours.FileSource(file, new ours.LRUCache());
    fileSource.holdPreload();
    return fileSource;
  };
  const drain = async (stream) => {
    let count = 0;
    const reader = stream.getReader();
    for (let r = await reader.read(); !r.done; r = await reader.read()) count++;
    return count;
  };

  const impl = {
    async ours(file) {
      let t = now();
      const first = source(file);
      const demuxer = new ours.Demuxer(first);
      const info = await demuxer.open();
      const open = now() - t;
      first.releasePreload();
      t = now();
      let packets = 0;
      while (await demuxer.readPacketView()) packets++;
      const demux = packets / ((now() - t) / 1000);
      demuxer.close();
      first.close();
      const second = source(file);
      const again = new ours.Demuxer(second);
      await again.open();
      t = now();
      await again.seek(info.duration / 2);
      await again.readPacketView();
      const seek = now() - t;
      again.close();
      second.close();
      return { open, demux, seek, packets, duration: info.duration };
    },
    async mediabunny(file) {
      let t = now();
      const input = new mb.Input({ source: new mb.BlobSource(file), formats: mb.ALL_FORMATS });
      const tracks = await input.getTracks();
      const open = now() - t;
      t = now();
      let packets = 0;
      for (const track of tracks) {
        for await (const _ of new mb.EncodedPacketSink(track).packets()) packets++;
      }
      const demux = packets / ((now() - t) / 1000);
      const fresh = new mb.Input({ source: new mb.BlobSource(file), formats: mb.ALL_FORMATS });
      const video = await fresh.getPrimaryVideoTrack();
      const duration = await fresh.computeDuration();
      t = now();
      await new mb.EncodedPacketSink(video).getKeyPacket(duration / 2);
      const seek = now() - t;
      return { open, demux, seek, packets };
    },
    async 'web-demuxer'(file) {
      const wasmFilePath = location.origin + '/peers/node_modules/web-demuxer/dist/wasm-files/web-demuxer.wasm';
      let t = now();
      const demuxer = new WebDemuxer({ wasmFilePath });
      await demuxer.load(file);
      const info = await demuxer.getMediaInfo();
      const open = now() - t;
      t = now();
      const packets = await drain(demuxer.read('video')) + await drain(demuxer.read('audio'));
      const demux = packets / ((now() - t) / 1000);
      demuxer.destroy?.();
      const again = new WebDemuxer({ wasmFilePath });
      await again.load(file);
      await again.getMediaInfo();
      t = now();
      await again.seek('video', info.duration / 2);
      const seek = now() - t;
      again.destroy?.();
      return { open, demux, seek, packets };
    },
    async '@ffmpeg/core'(file) {
      const name = `in_${file.name}`;
      if (!files.has(name)) {
        ffmpeg.FS.writeFile(name, new Uint8Array(await file.arrayBuffer()));
        files.set(name, true);
      }
      const run = (...args) => {
        const t = now();
        ffmpeg.exec('-nostdin', '-hide_banner', ...args);
        ffmpeg.reset?.();
        return now() - t;
      };
      const open = run('-i', name);
      const copy = run('-i', name, '-map', '0', '-c', 'copy', '-f', 'null', '-');
      const seekRun = run('-ss', String(file.duration / 2), '-i', name, '-map', '0:v:0', '-c', 'copy', '-frames:v', '1', '-f', 'null', '-');
      return { open, copyMs: copy - open, seek: Number.NaN, seekRun };
    },
  };

  window.bench = {
    names: Object.keys(impl),
    async load(path) {
      const bytes = await (await fetch(path)).arrayBuffer();
      files.set(path, new File([bytes], path.split('/').pop()));
    },
    async run(name, path, duration) {
      const file = files.get(path);
      file.duration = duration;
      return impl[name](file);
    },
  };
});

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const line = (text) => console.log(`[bench demux peers] ${text}`);
for (const file of files) {
  await page.evaluate((path) => window.bench.load(path), `/${file}`);
  const names = await page.evaluate(() => window.bench.names);
  const results = Object.fromEntries(names.map((name) => [name, []]));
  let duration = 0;
  for (let run = 0; run <= RUNS; run++) {
    for (const name of names) {
      const r = await page.evaluate(([n, p, d]) => window.bench.run(n, p, d), [name, `/${file}`, duration]);
      if (name === 'ours') duration = r.duration;
      if (run > 0) results[name].push(r);  // the first round warms every implementation up
    }
  }
  const packets = median(results.ours.map((r) => r.packets));
  const figure = (name) => {
    const rs = results[name];
    const demux = rs[0].copyMs !== undefined ? packets / (median(rs.map((r) => r.copyMs)) / 1000) : median(rs.map((r) => r.demux));
    return { demux, open: median(rs.map((r) => r.open)), seek: median(rs.map((r) => r.seek)), seekRun: median(rs.map((r) => r.seekRun ?? 0)) };
  };
  const ours = figure('ours');
  line(`${file}: ours ${Math.round(ours.demux)} packets/s (${packets} packets), open ${ours.open.toFixed(1)} ms, first seek ${ours.seek.toFixed(1)} ms`);
  for (const name of names.filter((n) => n !== 'ours')) {
    const peer = figure(name);
    const goal = (text) => (name === 'mediabunny' ? `; goal ${text}` : '');
    line(`${file}: vs ${name}: demux ${(ours.demux / peer.demux).toFixed(2)}x (${Math.round(peer.demux)} packets/s${goal('>= 1.0')}), `
      + `open ${(ours.open / peer.open).toFixed(2)}x (${peer.open.toFixed(1)} ms${goal('<= 1.0')}), `
      + (Number.isNaN(peer.seek)
        ? `first seek not separable from its open (-ss run ${peer.seekRun.toFixed(1)} ms, ours open + seek ${(ours.open + ours.seek).toFixed(1)} ms)`
        : `first seek ${(ours.seek / peer.seek).toFixed(2)}x (${peer.seek.toFixed(1)} ms${goal('<= 1.0')})`));
  }
}
await browser.close();
await site.close();
