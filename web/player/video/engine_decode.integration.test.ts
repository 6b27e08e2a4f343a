// The software video path and the subtitle entry points against the real engine module in node
// (`wasmBinary`), on the fixtures whose pictures draw their own frame index. The native engine
// tests decode the same files to the same indices.
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { hasFfmpeg, mediaFixture, type SharedFixture } from '../test_support/media_fixtures';
import { Demuxer, type SubtitleTrack, type VideoTrack } from '../wasm/demuxer';
import { setWasmUrl } from '../wasm/loader';
import { SoftwareVideoDecoder } from './software_video_decoder';
import { VexiVideoDecoder } from './vexi_video_decoder';

const moduleFile = fileURLToPath(new URL('../../static/vendor/vexi-player/vexi.wasm', import.meta.url));
const engineBuilt = existsSync(moduleFile);
if (!engineBuilt) console.warn(`[engine decode] skipped: ${moduleFile} is not built (run tools/build/10-wasm.sh)`);

/**
 * Node has no VideoFrame: a stand-in that keeps a copy of the picture like the real one, the luma
 * plane of an I420 frame (tightly packed) or the RGBA bytes.
 */
class PictureFrame {
  static open = 0;
  readonly data: Uint8Array;
  readonly format: string;
  readonly codedWidth: number;
  readonly codedHeight: number;
  readonly timestamp: number;
  closed = false;
  constructor(data: Uint8Array, init: { codedWidth: number; codedHeight: number; timestamp: number; format: string; layout?: { offset: number; stride: number }[] }) {
    expect(['I420', 'RGBA']).toContain(init.format);
    this.format = init.format;
    this.codedWidth = init.codedWidth;
    this.codedHeight = init.codedHeight;
    this.timestamp = init.timestamp;
    if (init.format === 'I420') {
      const { offset, stride } = init.layout![0];
      this.data = new Uint8Array(init.codedWidth * init.codedHeight);
      for (let y = 0; y < init.codedHeight; y++) {
        this.data.set(data.subarray(offset + y * stride, offset + y * stride + init.codedWidth), y * init.codedWidth);
      }
    } else this.data = data.slice();
    PictureFrame.open++;
  }
  close(): void {
    if (!this.closed) PictureFrame.open--;
    this.closed = true;
  }
}

/** The index drawn by the fixtures: 8 bars, bar i white = bit i. */
function frameIndex(frame: PictureFrame): number {
  const bytes = frame.format === 'I420' ? 1 : 4;
  const row = Math.floor(frame.codedHeight / 2) * frame.codedWidth * bytes;
  let index = 0;
  for (let bit = 0; bit < 8; bit++) {
    const x = Math.floor(((2 * bit + 1) * frame.codedWidth) / 16);
    if (frame.data[row + x * bytes + (bytes === 4 ? 1 : 0)] > 128) index |= 1 << bit;
  }
  return index;
}

function source(bytes: Uint8Array) {
  return {
    getKey: () => `file:fixture:${bytes.length}:0`,
    getSize: async () => bytes.length,
    read: (offset: number, length: number) =>
      new Promise<Uint8Array>((resolve) => setTimeout(() => resolve(bytes.subarray(offset, Math.min(bytes.length, offset + length))), 0)),
  };
}

async function idle(decoder: { queueSize: number; isProcessingQueue?: boolean }): Promise<void> {
  await vi.waitFor(() => expect(decoder.queueSize === 0 && !decoder.isProcessingQueue).toBe(true), { timeout: 20_000 });
}

describe.skipIf(!engineBuilt)('engine decoding in node', () => {
  const wasmBinary = engineBuilt ? new Uint8Array(readFileSync(moduleFile)) : new Uint8Array();

  beforeAll(() => {
    if (!hasFfmpeg()) throw new Error('ffmpeg is needed to generate the engine test fixtures');
    mediaFixture('index_h264.mkv');
    vi.stubGlobal('VideoFrame', PictureFrame);
    setWasmUrl(pathToFileURL(moduleFile).href);
  }, 180_000);

  afterEach(() => {
    expect(PictureFrame.open).toBe(0);
  });

  async function open(name: SharedFixture) {
    const demuxer = new Demuxer(source(mediaFixture(name)), wasmBinary);
    const info = await demuxer.open();
    return { demuxer, info, bindings: demuxer.getBindings()! };
  }

  it.each(['index_h264.mkv', 'index_hevc.mkv', 'index_mpeg4.mp4', 'index_av1.mkv'] as const)(
    'software decoding of %s gives every frame index in order at its time', async (name) => {
      const { demuxer, info, bindings } = await open(name);
      const track = info.tracks.find((t): t is VideoTrack => t.type === 'video')!;
      const decoder = new SoftwareVideoDecoder(bindings);
      const frames: PictureFrame[] = [];
      decoder.onFrame = (frame) => frames.push(frame as unknown as PictureFrame);
      expect(decoder.configure(track)).toBe(true);
      for (let p = await demuxer.readPacket(); p; p = await demuxer.readPacket()) {
        if (p.streamIndex === track.id) decoder.decode(p.data, p.timestamp, p.dts, p.keyframe);
      }
      await idle(decoder);
      expect(frames.length).toBeGreaterThanOrEqual(44);
      expect(frames.map(frameIndex)).toEqual(frames.map((_, i) => i));
      frames.forEach((f, i) => expect(Math.abs(f.timestamp - i * 40_000)).toBeLessThanOrEqual(1_000));
      // 8-bit 4:2:0 pictures leave as their planes, unconverted.
      expect(frames[0]).toMatchObject({ codedWidth: 128, codedHeight: 32, format: 'I420' });
      for (const f of frames) f.close();
      decoder.close();
      demuxer.close();
    }, 60_000);

  it('paces a 120 fps stream in software to 60 delivered frames a second', async () => {
    const { demuxer, info, bindings } = await open('index_120fps.mkv');
    const track = info.tracks.find((t): t is VideoTrack => t.type === 'video')!;
    expect(track.frameRate).toBe(120);
    const decoder = new VexiVideoDecoder(true);
    decoder.setBindings(bindings);
    const frames: PictureFrame[] = [];
    decoder.setOnFrame((frame) => frames.push(frame as unknown as PictureFrame));
    expect(await decoder.configure(track)).toBe(true);
    expect(decoder.isSoftware).toBe(true);
    for (let p = await demuxer.readPacket(); p; p = await demuxer.readPacket()) {
      decoder.decode(p.data, p.timestamp, p.keyframe, p.dts, p.isIdr, p.isRasl, p.disposable);
    }
    await idle(decoder.swDecoder!);
    const gaps = frames.slice(1).map((f, i) => f.timestamp - frames[i].timestamp);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(0.9 * (1_000_000 / 60));
    expect(frames.length).toBeGreaterThanOrEqual(110);
    expect(frames.length).toBeLessThanOrEqual(121);
    // Every second picture: indices 0, 2, 4...
    expect(frames.slice(0, 10).map(frameIndex)).toEqual([0, 2, 4, 6, 8, 10, 12, 14, 16, 18]);
    for (const f of frames) f.close();
    decoder.close();
    demuxer.close();
  }, 60_000);

  it('decodes text cues (the one at 0 kept), prefetches them, and gives PGS pictures', async () => {
    const srt = await open('subs_srt.mkv');
    const track = srt.info.tracks.find((t): t is SubtitleTrack => t.type === 'subtitle')!;
    expect(srt.bindings.enableDecoder(track.id)).toBe(0);
    const cues = [];
    for (let p = await srt.demuxer.readPacket(); p; p = await srt.demuxer.readPacket()) {
      if (p.streamIndex !== track.id) continue;
      expect(srt.bindings.decodeSubtitle(track.id, p.data, p.timestamp, p.duration)).toBe(0);
      cues.push({ ...srt.bindings.getSubtitleTimes(), text: srt.bindings.getSubtitleText() });
      srt.bindings.freeSubtitle();
    }
    expect(cues).toEqual([{ start: 0, end: 1.5, text: 'First at zero' }, { start: 2, end: 3, text: 'Sécond <i>line</i>' }]);
    // The prefetch suspends on its reads and answers the same cues.
    expect(await srt.bindings.prefetchSubtitleCues(track.id)).toEqual(cues);
    srt.demuxer.close();

    const pgs = await open('subs_pgs.mkv');
    const picture = pgs.info.tracks.find((t): t is SubtitleTrack => t.type === 'subtitle')!;
    expect(pgs.bindings.enableDecoder(picture.id)).toBe(0);
    const first = await pgs.demuxer.readPacket().then(async function next(p): Promise<typeof p> {
      return p && p.streamIndex !== picture.id ? next(await pgs.demuxer.readPacket()) : p;
    });
    expect(pgs.bindings.decodeSubtitle(picture.id, first!.data, first!.timestamp, first!.duration)).toBe(0);
    expect(pgs.bindings.getSubtitleImageInfo()).toEqual({ width: 4, height: 2, x: 560, y: 900 });
    const rgba = pgs.bindings.getSubtitleImageData()!;
    expect(rgba).toHaveLength(32);
    expect([rgba[3], rgba[15], rgba[31]]).toEqual([255, 128, 255]);
    pgs.bindings.freeSubtitle();
    expect(pgs.bindings.getSubtitleImageInfo()).toBeNull();
    pgs.demuxer.close();
  }, 60_000);
});
