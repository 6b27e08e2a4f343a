// The page classes against the real engine module, loaded in node with
// `wasmBinary`, reading through a source that answers on a later task so that
// every engine read really suspends.
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { VexiAudioDecoder } from '../audio/vexi_audio_decoder';
import type { PcmBlock } from '../audio/pcm_block';
import { hasFfmpeg, mediaFixture } from '../test_support/media_fixtures';
import { CodecParser } from './codec_parser';
import type { AudioTrack, VideoTrack } from './demuxer';
import type { VexiModule } from './vexi_module';
import { WasmBindings } from './wasm_bindings';

const moduleFile = fileURLToPath(new URL('../../static/vendor/vexi-player/vexi.wasm', import.meta.url));
const engineBuilt = existsSync(moduleFile);
if (!engineBuilt) {
  console.warn(`[engine integration] skipped: ${moduleFile} is not built (run tools/build/10-wasm.sh)`);
}

type Loader = typeof import('./loader');
type DemuxerClass = typeof import('./demuxer').Demuxer;

/** A media source over bytes whose reads answer after a timer; `gate` holds them until released. */
function mediaSource(bytes: Uint8Array, options: { failWith?: string; gate?: Array<() => void> } = {}) {
  return {
    getKey: () => `file:fixture:${bytes.length}:0`,
    getSize: async () => bytes.length,
    read(offset: number, length: number): Promise<Uint8Array> {
      return new Promise((resolve, reject) => {
        const answer = () => {
          if (options.failWith) reject(new Error(options.failWith));
          else resolve(bytes.subarray(offset, Math.min(bytes.length, offset + length)));
        };
        if (options.gate) options.gate.push(answer);
        else setTimeout(answer, 0);
      });
    },
  };
}

describe.skipIf(!engineBuilt)('engine module in node', () => {
  const wasmBinary = engineBuilt ? new Uint8Array(readFileSync(moduleFile)) : new Uint8Array();
  let loader: Loader;
  let Demuxer: DemuxerClass;

  beforeAll(() => {
    if (!hasFfmpeg()) throw new Error('ffmpeg is needed to generate the engine test fixtures');
    mediaFixture('h264_aac.mkv');
  }, 180_000);

  beforeEach(async () => {
    vi.resetModules();
    loader = await import('./loader');
    loader.setWasmUrl(pathToFileURL(moduleFile).href);
    Demuxer = (await import('./demuxer')).Demuxer;
  });

  async function isolated(): Promise<VexiModule> {
    return loader.createIsolatedModule({ wasmBinary });
  }

  it('gives the same packets and seeks when every read is answered at once, without suspending', async () => {
    const bytes = mediaFixture('h264_aac.mkv');
    const atOnce = {
      ...mediaSource(bytes),
      read: () => Promise.reject(new Error('every read should have been answered at once')),
      readNow: (offset: number, length: number) => bytes.subarray(offset, Math.min(bytes.length, offset + length)),
    };
    const summary = async (source: ReturnType<typeof mediaSource>) => {
      const demuxer = new Demuxer(source, wasmBinary);
      await demuxer.open();
      const seen: string[] = [];
      for (let packet = await demuxer.readPacket(); packet; packet = await demuxer.readPacket()) {
        seen.push(`${packet.streamIndex}:${packet.timestamp}:${packet.dts}:${packet.data.length}:${packet.data[0]}`);
      }
      await demuxer.seek(2.1);
      seen.push(`seek ${(await demuxer.readPacket())?.timestamp}`);
      demuxer.close();
      return seen;
    };
    const later = await summary(mediaSource(bytes));
    const now = await summary(atOnce);
    expect(now.length).toBeGreaterThan(280);  // 100 pictures, more than 180 blocks of sound, the seek
    expect(now).toEqual(later);
  });

  it('demuxes an H.264/AAC Matroska file into its tracks and packets', async () => {
    const demuxer = new Demuxer(mediaSource(mediaFixture('h264_aac.mkv')), wasmBinary);
    const info = await demuxer.open();
    expect(info.formatName).toBe('matroska,webm');
    expect(info.duration).toBeGreaterThan(3.9);
    expect(info.duration).toBeLessThan(4.2);
    expect(info.metadata).toEqual({ title: 'Fixture Title', artist: 'Fixture Artist' });
    expect(info.chapters).toEqual([
      { title: 'Opening', start: 0, end: 2 },
      { title: 'Chapter 2', start: 2, end: 4 },
    ]);
    const video = info.tracks.find((t): t is VideoTrack => t.type === 'video')!;
    const audio = info.tracks.find((t): t is AudioTrack => t.type === 'audio')!;
    expect(video).toMatchObject({ codec: 'h264', width: 320, height: 240, frameRate: 25, isHDR: false });
    expect(CodecParser.getCodecString(video.codec, video.extradata)).toMatch(/^avc1\.[0-9a-f]{6}$/);
    expect(audio).toMatchObject({ codec: 'aac', channels: 1, sampleRate: 48_000, language: 'ind', label: 'Main Audio' });

    const counts = new Map<number, number>();
    let firstVideoTime = Infinity;
    let lastVideoTime = -Infinity;
    for (let packet = await demuxer.readPacket(); packet; packet = await demuxer.readPacket()) {
      counts.set(packet.streamIndex, (counts.get(packet.streamIndex) ?? 0) + 1);
      if (packet.streamIndex === video.id) {
        firstVideoTime = Math.min(firstVideoTime, packet.timestamp);
        lastVideoTime = Math.max(lastVideoTime, packet.timestamp);
      }
      expect(packet.data.length).toBeGreaterThan(0);
    }
    expect(counts.get(video.id)).toBe(100);
    expect(counts.get(audio.id)).toBeGreaterThan(180);
    // 100 frames of 40 ms; the encoder's reordering delay may shift them all a little.
    expect(lastVideoTime - firstVideoTime).toBeCloseTo(3.96, 3);
    expect(firstVideoTime).toBeLessThan(0.1);

    await demuxer.seek(2.1);
    let firstVideo = await demuxer.readPacket();
    while (firstVideo && firstVideo.streamIndex !== video.id) firstVideo = await demuxer.readPacket();
    expect(firstVideo).toMatchObject({ keyframe: true, isIdr: true });
    expect(firstVideo!.timestamp - firstVideoTime).toBeCloseTo(2, 3);
    demuxer.close();
  });

  it('recovers the duration of a Matroska file written to a pipe by scanning', async () => {
    const scan = vi.spyOn((await import('./wasm_bindings')).WasmBindings.prototype, 'scanDuration');
    const demuxer = new Demuxer(mediaSource(mediaFixture('pipe.mkv')), wasmBinary);
    const info = await demuxer.open();
    expect(scan).toHaveBeenCalledWith(1_000);
    expect(info.duration).toBeGreaterThan(119.8);
    expect(info.duration).toBeLessThan(120.2);
    // The scan seeks back to the start: packets begin at the first key frame.
    expect(await demuxer.readPacket()).toMatchObject({ keyframe: true });
    demuxer.close();
  });

  it('flags HEVC open-GOP pictures: clean random access is no IDR, RASL pictures are marked', async () => {
    const demuxer = new Demuxer(mediaSource(mediaFixture('hevc_opengop.mkv')), wasmBinary);
    await demuxer.open();
    const keys: boolean[] = [];
    let rasl = 0;
    for (let p = await demuxer.readPacket(); p; p = await demuxer.readPacket()) {
      if (p.keyframe) keys.push(p.isIdr);
      if (p.isRasl) rasl++;
      if (p.keyframe) expect(p.disposable).toBe(false);
    }
    expect(keys[0]).toBe(true);
    expect(keys.slice(1)).toEqual([false, false]);
    expect(rasl).toBeGreaterThan(0);
    demuxer.close();
  });

  it('describes a 10-bit VP9 stream tagged BT.2020 / PQ as HDR', async () => {
    const demuxer = new Demuxer(mediaSource(mediaFixture('vp9_pq.webm')), wasmBinary);
    const info = await demuxer.open();
    expect(info.tracks).toHaveLength(1);
    expect(info.tracks[0]).toMatchObject({
      type: 'video', codec: 'vp9', width: 128, height: 72, pixelFormat: 'yuv420p10le',
      colorPrimaries: 'bt2020', colorTransfer: 'smpte2084', colorSpace: 'bt2020-ncl', isHDR: true,
    });
    demuxer.close();
  });

  it('defers teardown during a suspended open and serves direct calls meanwhile', async () => {
    const module = await isolated();
    const gate: Array<() => void> = [];
    const bindings = new WasmBindings(module);
    const other = new WasmBindings(module);
    expect(bindings.create() && other.create()).toBe(true);
    bindings.setDataSource(mediaSource(mediaFixture('h264_aac.mkv'), { gate }));
    other.setDataSource(mediaSource(mediaFixture('h264_aac.mkv')));
    const torn = vi.fn();
    bindings.onTornDown = torn;

    const opening = bindings.open();
    await vi.waitFor(() => expect(gate.length).toBeGreaterThan(0));
    expect(module.vexiIsSuspended?.()).toBe(true);
    // Direct calls while suspended answer at once and do not disturb the parked call.
    expect(other.getStreamCount()).toBe(0);
    expect(other.getFormatName()).toBe('UNKNOWN');
    await expect(other.open()).rejects.toThrow('refused');
    bindings.destroy();
    expect(bindings.teardownPending).toBe(true);
    expect(torn).not.toHaveBeenCalled();

    while (gate.length > 0) {
      gate.shift()!();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    await expect(opening).resolves.toBe(2);
    expect(torn).toHaveBeenCalledTimes(1);
    expect(bindings.contextPtr).toBe(0);
    // The instance works on after the teardown.
    await expect(other.open()).resolves.toBe(2);
    other.destroy();
  });

  it('an abort during a suspended open rejects it, runs the deferred teardown and refuses later calls', async () => {
    const module = await isolated();
    const gate: Array<() => void> = [];
    const bindings = new WasmBindings(module);
    expect(bindings.create()).toBe(true);
    bindings.setDataSource(mediaSource(mediaFixture('h264_aac.mkv'), { gate }));
    const torn = vi.fn();
    bindings.onTornDown = torn;
    const opening = bindings.open();
    await vi.waitFor(() => expect(gate.length).toBeGreaterThan(0));
    bindings.destroy();
    expect(bindings.teardownPending).toBe(true);
    // What the runtime calls when the engine aborts (a failed allocation, a failed check).
    (module as unknown as { onAbort(what: string): void }).onAbort('out of memory');
    await expect(opening).rejects.toThrow('Engine stopped during vexi_open: aborted: out of memory');
    expect(bindings.inFlight).toBe(0);
    expect(torn).toHaveBeenCalledTimes(1);
    expect(bindings.contextPtr).toBe(0);
    const again = new WasmBindings(module);
    expect(again.create()).toBe(false);
  });

  it.each([
    ['a trap in a direct call', (demuxer: InstanceType<DemuxerClass>) => {
      const bindings = demuxer.getBindings()!;
      // A context pointer past the end of memory: the engine's first access traps.
      bindings.contextPtr = 0xfffffff0;
      expect(() => bindings.getStreamCount()).toThrow(WebAssembly.RuntimeError);
    }],
    ['a trap in a suspending call', async (demuxer: InstanceType<DemuxerClass>) => {
      const module = demuxer.getBindings()!.module as VexiModule & { asm: Record<string, unknown> };
      module.asm.vexi_read_frame = () => { throw new WebAssembly.RuntimeError('unreachable'); };
      await expect((async () => { while (await demuxer.readPacket()); })()).rejects.toThrow(/trap/);
    }],
  ])('after %s on the shared instance, the next file opens on a fresh one', async (_name, kill) => {
    const first = new Demuxer(mediaSource(mediaFixture('h264_aac.mkv')), wasmBinary);
    await first.open();
    await kill(first);
    expect(first.getBindings()!.module.vexiFault?.()).toMatch(/trap/);
    first.close();
    const next = new Demuxer(mediaSource(mediaFixture('h264_aac.mkv')), wasmBinary);
    await expect(next.open()).resolves.toMatchObject({ tracks: expect.any(Array) });
    expect(next.getBindings()!.module.vexiFault?.()).toBeNull();
    expect(await next.readPacket()).not.toBeNull();
    next.close();
  });

  it('warms the shared instance up on the built-in medium; a player taking it meanwhile waits and gets it', async () => {
    const { warmUpEngine } = await import('./engine_warmup');
    // The built-in medium opens and reads in the real engine: one picture and its sound.
    expect(await warmUpEngine(await isolated())).toBe(4);
    const shared = await loader.getSharedModule({ wasmBinary });
    let warmed = false;
    const warming = loader.warmSharedModule(async (module) => { await warmUpEngine(module); warmed = true; });
    const taken = loader.takeSharedModule({ wasmBinary });
    await warming;
    expect(warmed).toBe(true);
    expect((await taken) === shared).toBe(true);
    expect(loader.isSharedModuleInUse()).toBe(true);
    // Once per page: a second warm-up does nothing.
    let again = false;
    await loader.warmSharedModule(async () => { again = true; });
    expect(again).toBe(false);
  });

  it('instantiates from the page-wide compiled module when it fetches the file itself', async () => {
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(String(url));
      return new Response(wasmBinary, { headers: { 'Content-Type': 'application/wasm' } });
    });
    try {
      const shared = await loader.getSharedModule();
      const other = await loader.createIsolatedModule();
      // Compared by hand: printing a live module instance in a matcher message never ends.
      expect(other === shared).toBe(false);
      expect(fetched).toEqual([pathToFileURL(moduleFile).href]);
      const bindings = new WasmBindings(other);
      bindings.create();
      bindings.setDataSource(mediaSource(mediaFixture('ac3_51.mkv')));
      await expect(bindings.open()).resolves.toBe(1);
      bindings.destroy();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('gives the source error as the reason of a failed open', async () => {
    const module = await isolated();
    const bindings = new WasmBindings(module);
    bindings.create();
    bindings.setDataSource(mediaSource(new Uint8Array(4096), { failWith: 'file handle revoked' }));
    await expect(bindings.open()).rejects.toThrow('Failed to open media: file handle revoked');
    bindings.destroy();
  });

  it.each([
    ['downmixes 5.1 AC-3 to stereo', true, 2],
    ['passes the 6 channels through without downmix', false, 6],
  ])('%s', async (_name, downmix, channels) => {
    const demuxer = new Demuxer(mediaSource(mediaFixture('ac3_51.mkv')), wasmBinary);
    const info = await demuxer.open();
    const track = info.tracks[0] as AudioTrack;
    expect(track).toMatchObject({ type: 'audio', codec: 'ac3', channels: 6 });
    const decoder = new VexiAudioDecoder();
    decoder.setBindings(demuxer.getBindings());
    decoder.setDownmix(downmix);
    const blocks: PcmBlock[] = [];
    decoder.setOnPCM((block) => blocks.push(block));
    expect(decoder.configure(track, track.extradata)).toBe(true);
    const packets = [];
    for (let p = await demuxer.readPacket(); p; p = await demuxer.readPacket()) packets.push(p);
    expect(decoder.canBatch()).toBe(true);
    expect(decoder.decodeBatch(packets.slice(0, 10).map((p) => ({ data: p.data, pts: p.timestamp })))).toBe(10);
    for (const p of packets.slice(10)) decoder.decode(p.data, p.timestamp, p.keyframe);
    await decoder.flush();
    const frames = blocks.reduce((sum, b) => sum + b.numberOfFrames, 0);
    expect(blocks.every((b) => b.numberOfChannels === channels && b.planes.length === channels)).toBe(true);
    expect(frames).toBe(packets.length * 1_536);
    expect(blocks[0].sampleRate).toBe(48_000);
    expect(blocks.some((b) => b.planes[0].some((s) => Math.abs(s) > 0.01))).toBe(true);
    decoder.close();
    demuxer.close();
  });
});
