// The preview pipeline on the real engine module in node (software decoding: node has no
// WebCodecs): thumbnails of the right key frames, a secondary source that waits for playback
// reads, uses the chunk cache and reads only small ranges itself, and files that fail under it.
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { FileSource, type FileLike } from '../source/file_source';
import { LRUCache } from '../source/lru_cache';
import { hasFfmpeg, mediaFixture, type SharedFixture } from '../test_support/media_fixtures';
import { createIsolatedModule, setWasmUrl } from '../wasm/loader';
import { ThumbnailBindings } from '../wasm/thumbnail_bindings';
import { PreviewPipeline, type PreviewThumbnail } from './preview_pipeline';
import type { PlaybackNeed } from './preview_yield';

const moduleFile = fileURLToPath(new URL('../../static/vendor/vexi-player/vexi.wasm', import.meta.url));
const engineBuilt = existsSync(moduleFile);
if (!engineBuilt) console.warn(`[preview pipeline] skipped: ${moduleFile} is not built (run tools/build/10-wasm.sh)`);

/**
 * A file over fixture bytes that notes when it is read (and how many reads were under way at
 * once), can take `delayMs` for each read and can be told to fail.
 */
function fileOf(bytes: Uint8Array, name: string, delayMs = 0) {
  const file = {
    size: bytes.length,
    name,
    lastModified: 1,
    reads: [] as number[],
    lengths: [] as number[],
    underWay: 0,
    mostUnderWay: 0,
    failing: false,
    slice(start = 0, end = bytes.length) {
      return {
        arrayBuffer: async () => {
          file.reads.push(performance.now());
          file.lengths.push(Math.min(end, bytes.length) - start);
          file.mostUnderWay = Math.max(file.mostUnderWay, ++file.underWay);
          await new Promise((resolve) => setTimeout(resolve, delayMs));
          file.underWay--;
          if (file.failing) throw new Error('disk gone');
          return bytes.slice(start, end).buffer;
        },
      };
    },
  };
  return file satisfies FileLike;
}

/**
 * A browser decoder that answers each key frame after its own delay (a later one may come out
 * first) and can break at a given key frame; its frames are counted when closed.
 */
function fakeBrowserDecoder(failAt = -1) {
  const seen = { decodes: 0, underWay: 0, most: 0, frames: 0, closed: 0, chunks: [] as Uint8Array[] };
  class FakeVideoDecoder {
    state = 'unconfigured';
    private last: Promise<void> = Promise.resolve();
    constructor(private readonly init: { output(frame: unknown): void; error(error: Error): void }) {}
    static async isConfigSupported() { return { supported: true }; }
    configure() { this.state = 'configured'; }
    decode(chunk: { timestamp: number; data: Uint8Array }) {
      seen.chunks.push(chunk.data);
      const n = seen.decodes++;
      seen.most = Math.max(seen.most, ++seen.underWay);
      this.last = new Promise((resolve) => setTimeout(() => {
        seen.underWay--;
        if (n === failAt) {
          this.state = 'closed';
          this.init.error(new Error('decoder broke'));
        } else if (this.state !== 'closed') {
          seen.frames++;
          this.init.output({ timestamp: chunk.timestamp, close: () => { seen.closed++; } });
        }
        resolve();
      }, 40 - (n % 3) * 15));
    }
    async flush() {
      await this.last;
      if (this.state === 'closed') throw new Error('decoder closed');
    }
    close() { this.state = 'closed'; }
  }
  vi.stubGlobal('VideoDecoder', FakeVideoDecoder);
  vi.stubGlobal('EncodedVideoChunk', class { constructor(init: object) { Object.assign(this, init); } });
  // Without a worker the page makes the bitmap; this one tells which frame it came from.
  vi.stubGlobal('createImageBitmap', async (frame: { timestamp: number }) => ({ timestamp: frame.timestamp, close() {} }));
  return seen;
}

/** The frame index the fixtures draw (8 bars, bar i white = bit i) in an RGBA thumbnail. */
function indexOf(thumbnail: PreviewThumbnail): number {
  const picture = thumbnail.picture;
  if (!picture || picture.kind !== 'rgba') return -1;
  const row = Math.floor(picture.height / 2) * picture.width * 4;
  let index = 0;
  for (let bit = 0; bit < 8; bit++) {
    if (picture.data[row + Math.floor(((2 * bit + 1) * picture.width) / 16) * 4 + 1] > 128) index |= 1 << bit;
  }
  return index;
}

describe.skipIf(!engineBuilt)('preview pipeline on the engine', () => {
  const wasmBinary = engineBuilt ? new Uint8Array(readFileSync(moduleFile)) : new Uint8Array();

  beforeAll(() => {
    if (!hasFfmpeg()) throw new Error('ffmpeg is needed to generate the engine test fixtures');
    mediaFixture('thumbs_h264.mp4');
    setWasmUrl(pathToFileURL(moduleFile).href);
  }, 180_000);

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  function pipelineFor(file: FileLike, cache = new LRUCache(64), playbackNeed?: () => PlaybackNeed, browserDecoding = false) {
    return new PreviewPipeline({
      file, cache, maxWidth: 64, browserDecoding, playbackNeed,
      createModule: () => createIsolatedModule({ wasmBinary }),
    });
  }

  it.each(['thumbs_h264.mp4', 'thumbs_hevc.mkv', 'thumbs_mpeg4.mp4', 'thumbs_av1.mkv', 'thumbs_pipe.mkv'] as const)(
    '%s: each thumbnail is the key frame at or before its time, at the small size', async (name) => {
      const pipeline = pipelineFor(fileOf(mediaFixture(name as SharedFixture), name));
      const medium = await pipeline.open();
      expect(medium).toMatchObject({ width: 128, height: 32, rotation: 0 });
      const times = [0.5, 2.5, 4.5, 6.5, 8.5, 9.9];
      const thumbnails: PreviewThumbnail[] = [];
      await pipeline.generate(times, (t) => thumbnails.push(t));
      pipeline.stop();
      expect(thumbnails.map((t) => t.slot)).toEqual([0, 1, 2, 3, 4, 5]);
      for (const t of thumbnails) {
        expect(t.keyTime).not.toBeNull();
        // At or before the time by decoding order: a B-frame stream's key frame may show a frame later.
        expect(t.keyTime!).toBeLessThanOrEqual(t.time + 0.15);
        expect(t.keyTime!).toBeGreaterThan(t.time - 1.25);
        expect(t.picture).toMatchObject({ kind: 'rgba', width: 64, height: 16 });
        expect(indexOf(t)).toBe(Math.round(t.keyTime! * 10));
      }
    }, 30_000);

  it.each([
    ['a browser decoder with several key frames under way', -1],
    ['a browser decoder that breaks at the third key frame', 2],
  ])('%s: thumbnails in slot order, each of its own key frame, every frame closed', async (_, failAt) => {
    const seen = fakeBrowserDecoder(failAt);
    const pipeline = pipelineFor(fileOf(mediaFixture('thumbs_h264.mp4'), 'browser.mp4'), new LRUCache(64), undefined, true);
    await pipeline.open();
    const times = [0.5, 2.5, 4.5, 6.5, 8.5, 9.9];
    const thumbnails: PreviewThumbnail[] = [];
    await pipeline.generate(times, (t) => thumbnails.push(t));
    pipeline.stop();
    expect(thumbnails.map((t) => t.slot)).toEqual([0, 1, 2, 3, 4, 5]);
    expect(seen.most).toBeGreaterThan(1);
    expect(seen.closed).toBe(seen.frames);
    for (const t of thumbnails) {
      const picture = t.picture!;
      if (picture.kind === 'bitmap') expect((picture.bitmap as unknown as { timestamp: number }).timestamp).toBe(Math.round(t.keyTime! * 1_000_000));
      else expect(indexOf(t)).toBe(Math.round(t.keyTime! * 10));
    }
    // After the break the rest, the broken key frame too, come from the engine's decoder.
    const kinds = thumbnails.map((t) => t.picture?.kind);
    if (failAt < 0) expect(kinds.every((kind) => kind === 'bitmap')).toBe(true);
    else expect(kinds.slice(failAt)).toEqual(Array(times.length - failAt).fill('rgba'));
  });

  it('a key frame larger than a piece of the copy out of the engine reaches the browser decoder whole', async () => {
    const seen = fakeBrowserDecoder();
    const bytes = mediaFixture('noise_keyframes.mp4');
    const pipeline = pipelineFor(fileOf(bytes, 'noise.mp4'), new LRUCache(64), undefined, true);
    await pipeline.open();
    const thumbnails: PreviewThumbnail[] = [];
    await pipeline.generate([0.2, 1.2], (t) => thumbnails.push(t));
    pipeline.stop();
    expect(thumbnails.map((t) => t.picture?.kind)).toEqual(['bitmap', 'bitmap']);
    expect(seen.chunks).toHaveLength(2);
    // An MP4 sample is its packet's bytes as they lie in the file.
    const file = Buffer.from(bytes);
    for (const chunk of seen.chunks) {
      expect(chunk.byteLength).toBeGreaterThan(262_144);
      const at = file.indexOf(Buffer.from(chunk.subarray(0, 64)));
      expect(at).toBeGreaterThan(0);
      expect(Buffer.compare(file.subarray(at, at + chunk.byteLength), Buffer.from(chunk))).toBe(0);
    }
  });

  it.each([
    ['the first time', 4.5, 0],
    ['another time', 8.5, 1],
  ])('opened ahead with %s: each thumbnail is its own key frame, the first read again only when its time differs', async (_, ahead, extraFirstReads) => {
    const keyframeReads = vi.spyOn(ThumbnailBindings.prototype, 'readKeyframe');
    const open = vi.spyOn(ThumbnailBindings.prototype, 'open');
    const pipeline = pipelineFor(fileOf(mediaFixture('thumbs_mpeg4.mp4'), 'ahead.mp4'));
    pipeline.openAhead(ahead);
    expect(await pipeline.open()).toMatchObject({ width: 128, height: 32 });
    expect(open).toHaveBeenCalledTimes(1); // open() took what openAhead began
    expect(keyframeReads.mock.calls).toEqual([[ahead]]);
    const thumbnails: PreviewThumbnail[] = [];
    await pipeline.generate([4.5], (t) => thumbnails.push(t));
    expect(keyframeReads).toHaveBeenCalledTimes(1 + extraFirstReads);
    await pipeline.generate([0.5, 6.5], (t) => thumbnails.push(t));
    pipeline.stop();
    for (const t of thumbnails) {
      expect(t.keyTime!).toBeLessThanOrEqual(t.time + 0.15);
      expect(t.keyTime!).toBeGreaterThan(t.time - 1.25);
      expect(indexOf(t)).toBe(Math.round(t.keyTime! * 10));
    }
  });

  it('two times on one key frame decode it once', async () => {
    const pipeline = pipelineFor(fileOf(mediaFixture('thumbs_h264.mp4'), 'same.mp4'));
    await pipeline.open();
    const thumbnails: PreviewThumbnail[] = [];
    await pipeline.generate([3.1, 3.6], (t) => thumbnails.push(t));
    pipeline.stop();
    expect(thumbnails[1]).toMatchObject({ keyTime: thumbnails[0].keyTime, picture: null, sameAsSlot: 0 });
  });

  it('shares the chunk cache, waits while playback reads, and reads small ranges it does not keep', async () => {
    const bytes = mediaFixture('thumbs_h264.mp4');
    // Cached by the playback source: the previews read nothing from the file.
    const shared = new LRUCache(64);
    const cachedFile = fileOf(bytes, 'shared.mp4');
    await new FileSource(cachedFile, shared).read(0, bytes.length);
    const readsBefore = cachedFile.reads.length;
    const warm = pipelineFor(cachedFile, shared);
    expect(await warm.open()).not.toBeNull();
    expect(cachedFile.reads.length).toBe(readsBefore);
    warm.stop();
    expect(shared.getEntryCount()).toBe(1); // the playback's chunk stays

    // Not cached, while playback keeps reading for 300 ms: the first preview read waits for it.
    const cache = new LRUCache(64);
    const file = fileOf(bytes, 'busy.mp4');
    const started = performance.now();
    cache.markDemandRead();
    const busy = setInterval(() => cache.markDemandRead(), 20);
    setTimeout(() => clearInterval(busy), 300);
    const cold = pipelineFor(file, cache);
    expect(await cold.open()).not.toBeNull();
    expect(file.reads[0] - started).toBeGreaterThanOrEqual(300);
    await cold.generate([2, 6], () => {});
    cold.stop();
    expect(cache.getEntryCount()).toBe(0);
    expect(Math.max(...file.lengths)).toBeLessThanOrEqual(262_144);
  });

  it('reads the next key frames from the file at the same time where the index places them', async () => {
    // Key frames about 1 MB apart: each lies outside the span read around the one before.
    const file = fileOf(mediaFixture('noise_h264.mp4'), 'slow.mp4', 30);
    const pipeline = pipelineFor(file);
    await pipeline.open();
    const times = [0.5, 1.5, 2.5, 3.5];
    const thumbnails: PreviewThumbnail[] = [];
    const opened = file.reads.length;
    await pipeline.generate(times, (t) => thumbnails.push(t));
    pipeline.stop();
    expect(thumbnails.map((t) => [t.keyTime, t.picture?.kind])).toEqual([[0, 'rgba'], [1, 'rgba'], [2, 'rgba'], [3, 'rgba']]);
    expect(file.mostUnderWay).toBeGreaterThan(1);
    // One read per key frame: the engine's reads were answered from what was read ahead.
    expect(file.reads.length - opened).toBeLessThanOrEqual(times.length);
  });

  it('waits between thumbnails while the playback seeks, and only a moment while it refills', async () => {
    let seeking = true;
    const pipeline = pipelineFor(fileOf(mediaFixture('thumbs_h264.mp4'), 'seek.mp4'), new LRUCache(64), () => (seeking ? 'seek' : null));
    await pipeline.open();
    const thumbnails: PreviewThumbnail[] = [];
    const done = pipeline.generate([1, 2], (t) => thumbnails.push(t));
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(thumbnails).toHaveLength(0);
    seeking = false;
    await done;
    expect(thumbnails).toHaveLength(2);
    pipeline.stop();

    // A playback that never gets ahead does not keep the strip empty.
    const starved = pipelineFor(fileOf(mediaFixture('thumbs_h264.mp4'), 'starved.mp4'), new LRUCache(64), () => 'refill');
    await starved.open();
    const made: PreviewThumbnail[] = [];
    await starved.generate([1, 3, 5], (t) => made.push(t));
    starved.stop();
    expect(made.map((t) => t.picture !== null)).toEqual([true, true, true]);
  });

  it('a file that cannot be read and a file with no picture: no previews, nothing thrown', async () => {
    const file = fileOf(mediaFixture('thumbs_h264.mp4'), 'failing.mp4');
    file.failing = true;
    const pipeline = pipelineFor(file);
    expect(await pipeline.open()).toBeNull();
    const thumbnails: PreviewThumbnail[] = [];
    await pipeline.generate([1, 2], (t) => thumbnails.push(t));
    expect(thumbnails).toEqual([]);
    pipeline.stop();

    const sound = pipelineFor(fileOf(mediaFixture('ac3_51.mkv'), 'sound.mkv'));
    expect(await sound.open()).toBeNull();
    sound.stop();
  }, 30_000);

  it('stopping while a thumbnail is on its way ends the generation', async () => {
    const pipeline = pipelineFor(fileOf(mediaFixture('thumbs_hevc.mkv'), 'stop.mkv'));
    await pipeline.open();
    const thumbnails: PreviewThumbnail[] = [];
    const done = pipeline.generate([1, 3, 5, 7, 9], (t) => {
      thumbnails.push(t);
      pipeline.stop();
    });
    await done;
    expect(thumbnails).toHaveLength(1);
    expect(pipeline.isStopped).toBe(true);
  });
});
