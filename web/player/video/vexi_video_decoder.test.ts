// The WebCodecs side of the video decoder against a scripted browser decoder: the support
// ladder, the software fallbacks, the keyframe gate and open-GOP handling, error counting,
// and frames that are always handed on or closed.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WasmBindings } from '../wasm/wasm_bindings';
import type { VideoStreamTrack } from './software_video_decoder';
import { VexiVideoDecoder } from './vexi_video_decoder';

interface Chunk { type: string; timestamp: number; data: Uint8Array }

class FakeVideoDecoder {
  static instances: FakeVideoDecoder[] = [];
  static accepts: (config: VideoDecoderConfig) => boolean = () => true;
  static asked: VideoDecoderConfig[] = [];
  static isConfigSupported(config: VideoDecoderConfig) {
    FakeVideoDecoder.asked.push(config);
    return Promise.resolve({ supported: FakeVideoDecoder.accepts(config), config });
  }
  state: CodecState = 'unconfigured';
  decodeQueueSize = 0;
  chunks: Chunk[] = [];
  configs: VideoDecoderConfig[] = [];
  constructor(readonly init: VideoDecoderInit) { FakeVideoDecoder.instances.push(this); }
  configure(config: VideoDecoderConfig) { this.configs.push(config); this.state = 'configured'; }
  decode(chunk: Chunk) { this.chunks.push(chunk); }
  reset() { this.state = 'unconfigured'; }
  close() { this.state = 'closed'; }
  flush() { return Promise.resolve(); }
}

class FakeChunk {
  type: string; timestamp: number; data: Uint8Array;
  constructor(init: { type: string; timestamp: number; data: Uint8Array }) {
    this.type = init.type; this.timestamp = init.timestamp; this.data = init.data;
  }
}

class FakeFrame {
  closed = 0;
  constructor(readonly timestamp: number) {}
  close() { this.closed++; }
}

function fakeBindings(): WasmBindings {
  return {
    enableDecoder: vi.fn(() => 0), setSkipFrame: vi.fn(), sendPacket: vi.fn(() => 0), receiveFrame: vi.fn(() => -6),
    flushDecoder: vi.fn(), getFramePts: vi.fn(() => -1),
  } as unknown as WasmBindings;
}

const h264: VideoStreamTrack = { id: 0, codec: 'h264', width: 320, height: 240, frameRate: 25 };
// An hvcC record whose general_profile_idc (low 5 bits of byte 1) is 4: range extensions.
const rextHvcc = new Uint8Array([1, 0x04, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 120, 0xf0, 0, 0xfc, 0xfe, 0xf8, 0xf8, 0, 0, 0x0f, 0]);
const rext: VideoStreamTrack = { id: 0, codec: 'hevc', width: 320, height: 240, profile: 4, level: 120, extradata: rextHvcc };

describe('VexiVideoDecoder', () => {
  beforeEach(() => {
    FakeVideoDecoder.instances = [];
    FakeVideoDecoder.asked = [];
    FakeVideoDecoder.accepts = () => true;
    vi.stubGlobal('VideoDecoder', FakeVideoDecoder);
    vi.stubGlobal('EncodedVideoChunk', FakeChunk);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it.each([
    ['no WebCodecs', h264, null, 'no-webcodecs'],
    ['a codec without a string', { ...h264, codec: 'theora' }, () => true, 'unmapped'],
    ['MPEG-4 Part 2 refused as mp4v', { ...h264, codec: 'mpeg4' }, (c: VideoDecoderConfig) => !c.codec.startsWith('mp4v'), 'hardware-refused'],
  ] as const)('falls back to software for %s', async (_name, track, accepts, reason) => {
    if (accepts) FakeVideoDecoder.accepts = accepts;
    else vi.stubGlobal('VideoDecoder', undefined);
    const decoder = new VexiVideoDecoder();
    decoder.setBindings(fakeBindings());
    expect(await decoder.configure(track)).toBe(true);
    expect(decoder.isSoftware).toBe(true);
    expect(decoder.softwareReason).toBe(reason);
    expect(decoder.getStats().decoderType).toBe('Software (FFmpeg)');
  });

  it('walks the support ladder: no preference, no colour space, then the patched Main 10 candidate', async () => {
    FakeVideoDecoder.accepts = (c) => c.codec === 'hvc1.2.4.L120.B0' && !c.hardwareAcceleration && !c.colorSpace;
    const decoder = new VexiVideoDecoder();
    expect(await decoder.configure({ ...rext, colorPrimaries: 'bt709', colorTransfer: 'bt709', colorSpace: 'bt709' })).toBe(true);
    const asked = FakeVideoDecoder.asked.map((c) => [c.codec, c.hardwareAcceleration ?? '-', c.colorSpace ? 'cs' : '-']);
    // The string from the configuration bytes first, then the range-extensions candidates.
    expect(asked).toEqual([
      ['hvc1.4.6.L120', 'prefer-hardware', 'cs'],
      ['hvc1.4.6.L120', '-', 'cs'],
      ['hvc1.4.6.L120', '-', '-'],
      ['hvc1.4.10.L120.B0', '-', '-'],
      ['hvc1.4.10.L93.B0', '-', '-'],
      ['hvc1.2.4.L120.B0', '-', '-'],
    ]);
    const configured = FakeVideoDecoder.instances[0].configs[0];
    expect(configured.codec).toBe('hvc1.2.4.L120.B0');
    expect((configured.description as Uint8Array)[1] & 0x1f).toBe(2);
    expect(rextHvcc[1]).toBe(0x04); // the track's own bytes stay untouched
    expect(decoder.isSoftwareBacked).toBe(true);
    expect(decoder.isSoftware).toBe(false);
  });

  it('drops an Annex B description and keeps a length-prefixed one', async () => {
    const decoder = new VexiVideoDecoder();
    await decoder.configure({ ...h264, extradata: new Uint8Array([0, 0, 0, 1, 0x67, 0x64]) });
    expect(FakeVideoDecoder.instances[0].configs[0].description).toBeUndefined();
    await decoder.configure({ ...h264, extradata: new Uint8Array([1, 0x64, 0, 0x28, 0xff, 0xe1]) });
    expect(FakeVideoDecoder.instances[1].configs[0].description).toBeDefined();
  });

  it('gates on a key frame, sends a CRA as delta unless just flushed, and drops the RASL pictures only after a CRA that ended a wait', async () => {
    const decoder = new VexiVideoDecoder();
    await decoder.configure({ ...h264, codec: 'hevc', profile: 1 });
    const wc = FakeVideoDecoder.instances[0];
    const data = new Uint8Array(16);
    decoder.decode(data, 0.00, false);                 // dropped: waiting for a key frame
    decoder.decode(data, 0.04, true, 0.04, false);     // CRA right after configure: sent as key
    decoder.decode(data, 0.08, false, 0.08, false, true); // RASL: dropped
    decoder.decode(data, 0.12, false);                 // first non-RASL: sent
    decoder.decode(data, 0.16, false, 0.16, false, true); // later RASL flags no longer drop
    decoder.decode(data, 1.00, true, 1.00, false);     // a later CRA, not just flushed: delta
    decoder.decode(data, 1.04, false, 1.04, false, true); // its RASL in continuous playback: sent
    expect(wc.chunks.map((c) => [c.type, c.timestamp])).toEqual([
      ['key', 40_000], ['delta', 120_000], ['delta', 160_000], ['delta', 1_000_000], ['delta', 1_040_000],
    ]);
    expect(decoder.skippedWhileWaiting).toBe(1);
  });

  it('gives up once after 5 errors within 30 s; a longer gap restarts the count', async () => {
    vi.useFakeTimers();
    const decoder = new VexiVideoDecoder();
    const fatal = vi.fn();
    decoder.setOnError(fatal);
    await decoder.configure(h264);
    for (let i = 0; i < 4; i++) await decoder.recoverFromError(new Error('decode failed'));
    expect(decoder.errorCount).toBe(4);
    vi.advanceTimersByTime(31_000);
    await decoder.recoverFromError(new Error('decode failed'));
    expect(decoder.errorCount).toBe(1);
    for (let i = 0; i < 6; i++) await decoder.recoverFromError(new Error('decode failed'));
    expect(fatal).toHaveBeenCalledTimes(1);
    // Given up: packets are dropped until the next configure.
    decoder.decode(new Uint8Array(8), 5, true);
    expect(FakeVideoDecoder.instances.at(-1)!.chunks.filter((c) => c.timestamp === 5_000_000)).toHaveLength(0);
  });

  it('hands held frames over in order and closes the ones nobody took', async () => {
    const decoder = new VexiVideoDecoder();
    await decoder.configure(h264);
    const out = FakeVideoDecoder.instances[0].init.output as unknown as (f: FakeFrame) => void;
    const frames = [new FakeFrame(1), new FakeFrame(2), new FakeFrame(3)];
    out(frames[0]);
    out(frames[1]);
    const taken: FakeFrame[] = [];
    decoder.setOnFrame((f) => taken.push(f as unknown as FakeFrame));
    expect(taken).toEqual([frames[0], frames[1]]);
    decoder.setOnFrame(null as unknown as (f: VideoFrame) => void);
    out(frames[2]);
    decoder.reset();
    expect(frames.map((f) => f.closed)).toEqual([0, 0, 1]);
    // A late frame of a replaced decoder is closed, not delivered.
    decoder.recreateDecoder();
    const late = new FakeFrame(4);
    out(late);
    expect(late.closed).toBe(1);
  });

  it.each([['H.264', h264], ['HEVC', { ...h264, codec: 'hevc' }]])(
    'drains %s at the end of the stream through the browser decoder\'s flush, keeping its last pictures', async (_name, track) => {
      const decoder = new VexiVideoDecoder();
      await decoder.configure(track);
      const browser = FakeVideoDecoder.instances[0];
      const flush = vi.spyOn(browser, 'flush');
      const reset = vi.spyOn(browser, 'reset');
      await decoder.drain();
      expect(flush).toHaveBeenCalledOnce();
      expect(reset).not.toHaveBeenCalled();
      expect(FakeVideoDecoder.instances).toHaveLength(1);
    });

  it.each([['H.264', h264], ['HEVC', { ...h264, codec: 'hevc' }]])(
    'empties %s for a seek through the browser decoder\'s reset, without decoding what it still holds', async (_name, track) => {
      const decoder = new VexiVideoDecoder();
      await decoder.configure(track);
      const browser = FakeVideoDecoder.instances[0];
      const key = new Uint8Array([0, 0, 0, 2, 0x65, 0x88]);
      decoder.decode(key, 0, true);
      decoder.decode(new Uint8Array([0, 0, 0, 2, 0x41, 0x9a]), 0.04, false);
      const flush = vi.spyOn(browser, 'flush');
      const reset = vi.spyOn(browser, 'reset');
      await decoder.flush();
      expect(flush).not.toHaveBeenCalled();
      expect(reset).toHaveBeenCalledOnce();
      expect(browser.state).toBe('configured');
      expect(FakeVideoDecoder.instances).toHaveLength(1);
      // The next picture decoded is a key frame's.
      decoder.decode(new Uint8Array([0, 0, 0, 2, 0x41, 0x9a]), 10.04, false);
      decoder.decode(key, 10, true);
      expect(browser.chunks.slice(2).map((c) => [c.type, c.timestamp])).toEqual([['key', 10_000_000]]);
    });

  it('returns to hardware at an IDR sync frame 10 s after switching, and back to software on rejection', async () => {
    vi.useFakeTimers();
    FakeVideoDecoder.accepts = () => true;
    const decoder = new VexiVideoDecoder();
    decoder.setBindings(fakeBindings());
    await decoder.configure(h264);
    await decoder.recoverFromError(new Error('x'));
    // Simulate the switch to software after hardware refused the stream.
    decoder.initSoftwareDecoder('hardware-refused');
    expect(decoder.isSoftware).toBe(true);
    const idr = new Uint8Array([0, 0, 0, 1, 0x65, 0x88]);
    decoder.decode(idr, 1, true, 1, true);
    expect(decoder.isSoftware).toBe(true); // too soon
    vi.advanceTimersByTime(10_001);
    decoder.decode(idr, 11, true, 11, true);
    expect(decoder.isSoftware).toBe(false);
    expect(decoder.hardwareRetryCount).toBe(1);
    await decoder.recoverFromError(new Error("Decoding error: the frame wasn't a key frame"));
    expect(decoder.isSoftware).toBe(true);
  });
});
