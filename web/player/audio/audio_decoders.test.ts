import { describe, expect, it, vi } from 'vitest';
import { baseEntries, createFakeModule, type FakeModule } from '../wasm/fake_vexi_module';
import { WasmBindings } from '../wasm/wasm_bindings';
import type { PcmBlock } from './pcm_block';
import { PcmBlockShaper } from './pcm_block_shaper';
import { SoftwareAudioDecoder } from './software_audio_decoder';
import { VexiAudioDecoder } from './vexi_audio_decoder';

function block(frames: number, timestamp = 0, rate = 48_000, channels = 2, fill = 0): PcmBlock {
  return {
    planes: Array.from({ length: channels }, (_, c) => new Float32Array(frames).map((_, i) => fill + c + i / 1e6)),
    numberOfFrames: frames, numberOfChannels: channels, sampleRate: rate, timestamp,
  };
}

describe('PcmBlockShaper', () => {
  function shape(blocks: PcmBlock[]) {
    const out: PcmBlock[] = [];
    const shaper = new PcmBlockShaper((b) => out.push(b));
    blocks.forEach((b) => shaper.push(b));
    return { out, shaper };
  }

  it.each([
    ['a 0.2 s block passes whole', [9_600], [9_600]],
    ['a 0.25 s block is split at the split target', [12_000], [7_200, 4_800]],
    ['10 ms blocks merge up to the coalesce target', [480, 480, 480, 480], [1_440]],
    ['a long block first delivers what is pending', [480, 20_000], [480, 7_200, 7_200, 5_600]],
  ])('%s', (_name, sizes, expected) => {
    const { out } = shape(sizes.map((n, i) => block(n, i * 10_000)));
    expect(out.map((b) => b.numberOfFrames)).toEqual(expected);
  });

  it('uses the 1,024 and 2,048 frame floors at low rates', () => {
    const { shaper } = shape([block(100, 0, 8_000)]);
    expect([shaper.coalesceTarget, shaper.splitTarget]).toEqual([1_024, 2_048]);
  });

  it('advances split timestamps by offset / rate and keeps the samples in order', () => {
    const { out } = shape([block(12_000, 1_000_000)]);
    expect(out.map((b) => b.timestamp)).toEqual([1_000_000, 1_150_000]);
    expect(out[1].planes[1][0]).toBeCloseTo(1 + 7_200 / 1e6, 6);
  });

  it('merges per channel with the first timestamp, and never across a layout change', () => {
    const { out, shaper } = shape([block(480, 500, 48_000, 2, 10), block(480, 10_500, 48_000, 2, 20), block(480, 20_500)]);
    expect(out).toHaveLength(1);
    expect(out[0].timestamp).toBe(500);
    expect(out[0].planes[0][0]).toBe(10);
    expect(out[0].planes[0][480]).toBe(20);
    expect(out[0].planes[1][960]).toBeCloseTo(1, 6);
    shaper.push(block(480, 30_000, 48_000, 1));
    shaper.push(block(480, 40_000, 48_000, 2));
    expect(out.map((b) => b.numberOfChannels)).toEqual([2, 1]);
    expect(shaper.pendingSamples).toBe(480);
  });
});

/** An engine audio decoder scripted per packet: each send answers a code and yields `frames` frames. */
function audioEngine(options: { sendCodes?: number[]; frames?: number; channels?: number; batchAnswer?: number } = {}) {
  const frames = options.frames ?? 1_024;
  const channels = options.channels ?? 2;
  let module!: FakeModule;
  let ready = 0;
  let plane = 0;
  const sends: number[] = [];
  const enabled: Array<[number, number[]]> = [];
  const downmix: number[] = [];
  module = createFakeModule({
    ...baseEntries(),
    enable_audio_downmix: (_c, on) => { downmix.push(on); return 0; },
    enable_decoder: (_c, stream, ptr, len) => { enabled.push([stream, Array.from(module.HEAPU8.subarray(ptr, ptr + len))]); return 0; },
    send_packet: (_c, _s, _p, _len, pts) => {
      sends.push(pts);
      const code = options.sendCodes?.[sends.length - 1] ?? 0;
      if (code === 0) ready = 1;
      return code;
    },
    receive_frame: () => (ready-- > 0 ? 0 : -6),
    get_frame_samples: () => frames,
    get_frame_channels: () => channels,
    get_frame_sample_rate: () => 48_000,
    get_frame_data: (_c, channel) => plane + channel * frames * 4,
    flush_decoder: () => 0,
    decode_audio_batch: (_c, _s, _d, _z, _p, count) => options.batchAnswer ?? count,
    audio_batch_samples: () => frames,
    audio_batch_channels: () => channels,
    audio_batch_sample_rate: () => 48_000,
    audio_batch_pts: () => 2.5,
    audio_batch_plane: (_c, channel) => plane + channel * frames * 4,
  });
  plane = module._malloc(frames * channels * 4);
  new Float32Array(module.HEAPU8.buffer, plane, frames * channels).forEach((_, i, a) => { a[i] = i; });
  const bindings = new WasmBindings(module);
  bindings.create();
  return { module, bindings, sends, enabled, downmix };
}

const track = { id: 1, codec: 'aac', extradata: new Uint8Array([0x12, 0x10]) };

describe('SoftwareAudioDecoder', () => {
  it('sends with presentation = decoding time and copies each channel out of module memory', () => {
    const engine = audioEngine({ frames: 2_048 });
    const decoder = new SoftwareAudioDecoder(engine.bindings);
    const blocks: PcmBlock[] = [];
    decoder.setOnData((b) => blocks.push(b));
    expect(decoder.configure(track)).toBe(true);
    expect(engine.enabled).toEqual([[1, [0x12, 0x10]]]);
    expect(engine.downmix).toEqual([1]);
    decoder.decode(new Uint8Array([1, 2, 3]), 1.5, true);
    expect(engine.sends).toEqual([1.5]);
    expect(blocks).toHaveLength(1);
    expect(blocks[0]).toMatchObject({ numberOfFrames: 2_048, numberOfChannels: 2, sampleRate: 48_000, timestamp: 1_500_000 });
    expect(blocks[0].planes[1][0]).toBe(2_048);
    engine.module.HEAPU8.fill(0);
    expect(blocks[0].planes[1][0]).toBe(2_048);
  });

  it.each([
    ['normal mode breaks after 50 failures', false, 50],
    ['fail-fast mode breaks at the first failure', true, 1],
  ])('%s', (_name, failFast, limit) => {
    const engine = audioEngine({ sendCodes: new Array(60).fill(-22) });
    const decoder = new SoftwareAudioDecoder(engine.bindings);
    const broken = vi.fn();
    decoder.setOnBroken(broken);
    decoder.setFailFast(failFast);
    decoder.configure(track);
    for (let i = 0; i < 60; i++) decoder.decode(new Uint8Array(4), i * 0.02, true);
    expect(engine.sends).toHaveLength(limit);
    expect(decoder.isDisabled()).toBe(true);
    expect(broken).toHaveBeenCalledTimes(1);
    decoder.flush();
    expect(decoder.isDisabled()).toBe(false);
    expect(decoder.consecutiveFailures).toBe(0);
  });

  it('clears the failure count on a successful send', () => {
    const engine = audioEngine({ sendCodes: [...new Array(49).fill(-22), 0, ...new Array(49).fill(-22)] });
    const decoder = new SoftwareAudioDecoder(engine.bindings);
    decoder.configure(track);
    for (let i = 0; i < 98; i++) decoder.decode(new Uint8Array(4), 0, true);
    expect(decoder.isDisabled()).toBe(false);
    expect(decoder.consecutiveFailures).toBe(48);
  });

  it('reports the consumed packets of a batch and makes one block of its output', () => {
    const engine = audioEngine({ frames: 4_800, batchAnswer: 3 });
    const decoder = new SoftwareAudioDecoder(engine.bindings);
    const blocks: PcmBlock[] = [];
    decoder.setOnData((b) => blocks.push(b));
    decoder.configure(track);
    const packets = Array.from({ length: 10 }, (_, i) => ({ data: new Uint8Array([i]), pts: i * 0.02 }));
    expect(decoder.decodeBatch(packets)).toBe(3);
    expect(blocks.map((b) => [b.numberOfFrames, b.timestamp])).toEqual([[4_800, 2_500_000]]);
  });

  it('counts a failed batch as a failure and consumes nothing', () => {
    const engine = audioEngine({ batchAnswer: -1094995529 });
    const decoder = new SoftwareAudioDecoder(engine.bindings);
    decoder.setFailFast(true);
    const broken = vi.fn();
    decoder.setOnBroken(broken);
    decoder.configure(track);
    expect(decoder.decodeBatch([{ data: new Uint8Array(1), pts: 0 }])).toBe(0);
    expect(broken).toHaveBeenCalledTimes(1);
    expect(decoder.decodeBatch([{ data: new Uint8Array(1), pts: 0 }])).toBe(0);
  });

  it('reports an engine decoder that cannot be enabled', () => {
    const engine = audioEngine();
    (engine.module as unknown as Record<string, unknown>)._vexi_enable_decoder = () => -2;
    expect(new SoftwareAudioDecoder(engine.bindings).configure(track)).toBe(false);
  });
});

describe('VexiAudioDecoder', () => {
  it('needs bindings to configure', () => {
    expect(new VexiAudioDecoder().configure(track)).toBe(false);
  });

  it('keeps packets until configured and blocks until onPCM is set, in order', () => {
    const engine = audioEngine({ frames: 2_048 });
    const decoder = new VexiAudioDecoder();
    decoder.decode(new Uint8Array(1), 0.1, true);
    decoder.decode(new Uint8Array(1), 0.2, true);
    expect(engine.sends).toEqual([]);
    decoder.setBindings(engine.bindings);
    expect(decoder.configure(track)).toBe(true);
    expect(engine.sends).toEqual([0.1, 0.2]);
    const seen: number[] = [];
    decoder.setOnPCM((b) => seen.push(b.timestamp));
    expect(seen).toEqual([100_000, 200_000]);
    decoder.decode(new Uint8Array(1), 0.3, false);
    expect(seen).toEqual([100_000, 200_000, 300_000]);
    expect(decoder.canBatch()).toBe(true);
    expect(decoder.getStats()).toEqual({ decoderType: 'Software (FFmpeg)', queueSize: 0 });
  });

  it('rebuilds a decoder that broke before any sound, at most twice', () => {
    const engine = audioEngine({ sendCodes: new Array(200).fill(-22) });
    const decoder = new VexiAudioDecoder();
    decoder.setBindings(engine.bindings);
    const broken = vi.fn();
    decoder.setOnBroken(broken);
    decoder.configure(track);
    for (let i = 0; i < 200; i++) decoder.decode(new Uint8Array(1), 0, true);
    expect(decoder.swRevertAttempts).toBe(2);
    expect(engine.enabled).toHaveLength(3);
    expect(broken).toHaveBeenCalledTimes(3);
    expect(engine.sends).toHaveLength(150);
    expect(decoder.decodeBatch([{ data: new Uint8Array(1), pts: 0 }])).toBe(0);
  });

  it.each([
    ['after sound was produced', false, [0, ...new Array(60).fill(-22)]],
    ['in fail-fast mode', true, new Array(60).fill(-22)],
  ])('does not rebuild %s', (_name, failFast, sendCodes) => {
    const engine = audioEngine({ sendCodes, frames: 2_048 });
    const decoder = new VexiAudioDecoder();
    decoder.setBindings(engine.bindings);
    decoder.setFailFast(failFast);
    const broken = vi.fn();
    decoder.setOnBroken(broken);
    decoder.setOnPCM(() => {});
    decoder.configure(track);
    for (let i = 0; i < 60; i++) decoder.decode(new Uint8Array(1), 0, true);
    expect(decoder.swRevertAttempts).toBe(0);
    expect(broken).toHaveBeenCalledTimes(1);
  });

  it('applies downmix to the engine and forgets everything on close', () => {
    const engine = audioEngine({ frames: 2_048 });
    const decoder = new VexiAudioDecoder();
    decoder.setBindings(engine.bindings);
    decoder.setDownmix(false);
    decoder.configure({ id: 0, codec: 'ac3', extradata: null }, new Uint8Array([7]));
    expect(engine.downmix).toEqual([0]);
    expect(engine.enabled).toEqual([[0, [7]]]);
    decoder.setDownmix(true);
    expect(engine.downmix).toEqual([0, 1]);
    decoder.decode(new Uint8Array(1), 0, true);
    expect(decoder.pendingPCM).toHaveLength(1);
    decoder.close();
    expect(decoder.configured).toBe(false);
    expect(decoder.pendingPCM).toEqual([]);
  });
});
