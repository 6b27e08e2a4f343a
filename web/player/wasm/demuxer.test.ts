import { beforeEach, describe, expect, it, vi } from 'vitest';
import { Demuxer as StaticDemuxer, buildTrack } from './demuxer';
import type { StreamInfo } from './engine_records';
import { baseEntries, createFakeModule, type FakeModule } from './fake_vexi_module';

function streamInfo(fields: Partial<StreamInfo>): StreamInfo {
  return {
    index: 0, type: 0, codecId: 0, codecName: 'h264', width: 1920, height: 1080, frameRate: 25,
    channels: 0, sampleRate: 0, duration: 0, bitRate: 0, extradataSize: 0, profile: 0, level: 0,
    language: '', label: '', rotation: 0, colorPrimaries: '', colorTransfer: '', colorMatrix: '',
    pixelFormat: 'yuv420p', colorRange: 'tv', projection: 0, isAttachedPic: false, ...fields,
  };
}

const hevcMain10 = (() => {
  const bytes = new Uint8Array(23);
  bytes[0] = 1;
  bytes[1] = 2;
  return bytes;
})();

describe('track records', () => {
  it.each([
    ['stated HDR names', { colorPrimaries: 'bt2020', colorTransfer: 'smpte2084', colorMatrix: 'bt2020nc' }, null,
      { colorPrimaries: 'bt2020', colorTransfer: 'smpte2084', colorSpace: 'bt2020-ncl', isHDR: true }],
    ['HLG transfer alone', { colorPrimaries: 'bt709', colorTransfer: 'arib-std-b67', colorMatrix: 'bt2020c' }, null,
      { colorPrimaries: 'bt709', colorTransfer: 'arib-std-b67', colorSpace: 'bt2020-cl', isHDR: true }],
    ['unknown names are dropped', { colorPrimaries: 'unknown', colorTransfer: 'reserved', colorMatrix: '' }, null,
      { colorPrimaries: undefined, colorTransfer: undefined, colorSpace: undefined, isHDR: false }],
    ['4K HEVC main 10 without tags is presumed HDR10 but not flagged', { codecName: 'hevc', width: 3840, height: 2160 }, hevcMain10,
      { colorPrimaries: 'bt2020', colorTransfer: 'smpte2084', colorSpace: 'bt2020-ncl', isHDR: false }],
    ['SD stream keeps its bt709 tags', { colorPrimaries: 'bt709', colorTransfer: 'bt709', colorMatrix: 'bt709' }, null,
      { colorPrimaries: 'bt709', colorTransfer: 'bt709', colorSpace: 'bt709', isHDR: false }],
  ])('video colour: %s', (_name, fields, extradata, expected) => {
    const track = buildTrack(streamInfo(fields), extradata);
    expect(track).toMatchObject({ type: 'video' });
    const { colorPrimaries, colorTransfer, colorSpace, isHDR } = track as unknown as Record<string, unknown>;
    expect({ colorPrimaries, colorTransfer, colorSpace, isHDR }).toEqual(expected);
  });

  it('leaves out empty and default fields', () => {
    const video = buildTrack(streamInfo({ index: 3 }), null)!;
    for (const key of ['language', 'label', 'projection', 'isAttachedPic', 'extradata', 'duration']) {
      expect(video).not.toHaveProperty(key);
    }
    const cover = buildTrack(streamInfo({ isAttachedPic: true, projection: 2, duration: 12, language: 'ind', label: 'Sampul' }), new Uint8Array([1]))!;
    expect(cover).toMatchObject({ isAttachedPic: true, projection: 2, duration: 12, language: 'ind', label: 'Sampul' });
  });

  it.each([
    [{ type: 1, codecName: 'aac', channels: 6, sampleRate: 48_000, bitRate: 384_000 },
      { type: 'audio', codec: 'aac', channels: 6, sampleRate: 48_000, bitRate: 384_000 }],
    [{ type: 2, codecName: 'HDMV_PGS_SUBTITLE' }, { type: 'subtitle', subtitleType: 'image' }],
    [{ type: 2, codecName: 'dvb_subtitle' }, { type: 'subtitle', subtitleType: 'image' }],
    [{ type: 2, codecName: 'ass' }, { type: 'subtitle', subtitleType: 'text' }],
  ])('stream %o', (fields, expected) => {
    expect(buildTrack(streamInfo(fields), null)).toMatchObject(expected);
  });

  it('makes no track of data or attachment streams', () => {
    expect(buildTrack(streamInfo({ type: 3, codecName: 'bin_data' }), null)).toBeNull();
  });
});

describe('Demuxer source rules', () => {
  it.each([
    ['file:film.mkv:123:456', true],
    ['blob:https://player.test/3f2a', true],
    ['http://127.0.0.1:8080/media/a.mkv', true],
    ['https://localhost/a.mkv?part=2', true],
    ['http://[::1]/a.mkv', true],
    ['http://localhost/proxy?u=https%3A%2F%2Fcdn.test%2Fa.mkv', false],
    ['https://cdn.test/a.mkv', false],
    ['ftp://localhost/a.mkv', false],
    ['not a url', false],
  ])('isLocallyBacked(%s) = %s', (key, expected) => {
    expect(StaticDemuxer.isLocallyBacked(key)).toBe(expected);
  });

  it.each([
    ['hls-segments:abc', 1e6, null],
    ['file:a', 0, null],
    ['file:a', Number.NaN, null],
    ['file:a', 1_610_612_737, null],
    ['file:a', 50 * 1_048_576, 10_000],
    ['file:a', 400 * 10_485_760 / 100, 10_000],
    ['file:a', 1_048_576_000, 100_000],
    ['file:a', 1_610_612_736, 120_000],
    ['https://cdn.test/a', 64 * 1_048_576, 60_000],
    ['https://cdn.test/a', 64 * 1_048_576 + 1, null],
  ])('durationRescanBudgetMs(%s, %d) = %s', (key, size, expected) => {
    expect(StaticDemuxer.durationRescanBudgetMs(key, size)).toBe(expected);
  });
});

interface EngineScript {
  duration?: number;
  scanAnswer?: number;
  streams?: StreamInfo[];
  packets?: number;
  openCode?: number;
}

/** Engines built by the fake factory, newest last, with what each was asked. */
let engines: Array<{ module: FakeModule; scans: number[]; seeks: number[][] }>;
let script: EngineScript;

function writeInfo(module: FakeModule, record: number, info: StreamInfo) {
  const v = new DataView(module.HEAPU8.buffer, record);
  v.setInt32(0, info.index, true);
  v.setInt32(4, info.type, true);
  module.writeText(record + 12, info.codecName);
  v.setInt32(44, info.width, true);
  v.setInt32(48, info.height, true);
  v.setInt32(64, info.channels, true);
  v.setInt32(68, info.sampleRate, true);
  v.setInt32(88, info.extradataSize, true);
  module.writeText(record + 176, info.colorPrimaries);
}

function scriptedEngine(): FakeModule {
  let module!: FakeModule;
  const scans: number[] = [];
  const seeks: number[][] = [];
  let left = script.packets ?? 0;
  module = createFakeModule({
    ...baseEntries(),
    async open() {
      const dest = module._malloc(4);
      const count = await module.readThroughPage(dest, 0, 4);
      module._free(dest);
      return count < 0 ? -5 : (script.openCode ?? (script.streams ?? []).length);
    },
    get_duration: () => script.duration ?? 0,
    get_start_time: () => 0.5,
    async scan_duration(_ctx, budget) {
      scans.push(budget);
      return script.scanAnswer ?? -1;
    },
    get_format_name: (_c, buffer) => module.writeText(buffer, 'matroska,webm'),
    get_metadata_title: (_c, buffer) => module.writeText(buffer, 'Laskar Pelangi'),
    get_metadata_tag: (_c, key, buffer) => (module.UTF8ToString(key) === 'date' ? module.writeText(buffer, '2008') : 0),
    get_stream_count: () => (script.streams ?? []).length,
    get_stream_info: (_c, stream, record) => {
      const info = script.streams?.[stream];
      if (!info) return -1;
      writeInfo(module, record, info);
      return 0;
    },
    get_extradata: (_c, _s, buffer, size) => { module.HEAPU8.fill(7, buffer, buffer + size); return size; },
    get_chapter_count: () => 0,
    async read_frame(_c, record, buffer) {
      await module.readThroughPage(buffer, 0, 4);
      if (left-- <= 0) return 0;
      const v = new DataView(module.HEAPU8.buffer, record);
      v.setFloat64(8, 2, true);
      v.setInt32(32, 4, true);
      return 4;
    },
    async seek_to(_c, t, stream, flags) {
      seeks.push([t, stream, flags]);
      return 0;
    },
  });
  engines.push({ module, scans, seeks });
  return module;
}

function fileSource(key = 'file:a.mkv:100:1', gate?: Array<() => void>) {
  const bytes = new Uint8Array(100).fill(3);
  return {
    getKey: () => key,
    getSize: async () => bytes.length,
    read: (offset: number, length: number) => new Promise<Uint8Array>((resolve) => {
      const answer = () => resolve(bytes.slice(offset, offset + length));
      if (gate) gate.push(answer);
      else setTimeout(answer, 0);
    }),
  };
}

// Each test gets a fresh loader, so no shared instance carries over.
let Demuxer: typeof StaticDemuxer;
beforeEach(async () => {
  engines = [];
  script = {};
  vi.resetModules();
  const loader = await import('./loader');
  loader.setWasmUrl('https://player.test/vendor/vexi-player/vexi.wasm');
  loader.setModuleFactory(async () => scriptedEngine());
  Demuxer = (await import('./demuxer')).Demuxer;
});

const bytes = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]);

describe('Demuxer', () => {
  it('opens a medium into its media information and reads packets', async () => {
    script = {
      duration: 90,
      packets: 2,
      streams: [
        streamInfo({ index: 0, type: 0, codecName: 'h264', extradataSize: 5 }),
        streamInfo({ index: 1, type: 1, codecName: 'opus', channels: 2, sampleRate: 48_000 }),
        streamInfo({ index: 2, type: 3, codecName: 'bin_data' }),
      ],
    };
    const demuxer = new Demuxer(fileSource(), bytes);
    const info = await demuxer.open();
    expect(info).toMatchObject({
      formatName: 'matroska,webm', duration: 90, bitRate: 0, startTime: 0.5, chapters: [],
      metadata: { title: 'Laskar Pelangi', date: '2008' },
    });
    expect(info.tracks.map((t) => [t.id, t.type, t.codec])).toEqual([[0, 'video', 'h264'], [1, 'audio', 'opus']]);
    expect(Array.from(info.tracks[0].extradata!)).toEqual([7, 7, 7, 7, 7]);
    expect(demuxer.getAudioTracks()).toHaveLength(1);
    const copied = await demuxer.readPacket();
    expect(copied).toMatchObject({ streamIndex: 0, timestamp: 2, data: new Uint8Array([3, 3, 3, 3]) });
    expect(copied!.data.buffer).not.toBe(demuxer.getModule()!.HEAPU8.buffer);
    const viewed = await demuxer.readPacketView();
    expect(viewed).toMatchObject({ streamIndex: 0, timestamp: 2, data: new Uint8Array([3, 3, 3, 3]) });
    expect(viewed!.data.buffer).toBe(demuxer.getModule()!.HEAPU8.buffer);
    expect(await demuxer.readPacket()).toBeNull();
    await demuxer.seek(12.5);
    expect(engines[0].seeks).toEqual([[12.5, -1, 1]]);
    demuxer.close();
    await expect(demuxer.readPacket()).rejects.toThrow('Demuxer not opened');
    await expect(demuxer.seek(1)).rejects.toThrow('Demuxer not opened');
  });

  it.each([
    ['a local file scans with 1 s', 'file:a.mkv:100:1', 31.5, [1_000], 31.5],
    ['a remote file scans with 3 s', 'https://cdn.test/a.mkv', -1, [3_000], 0],
    ['a segmented source is not scanned', 'hls-segments:x', 10, [], 0],
  ])('recovers a missing duration: %s', async (_name, key, scanAnswer, budgets, duration) => {
    script = { duration: 0, scanAnswer, streams: [streamInfo({})] };
    const demuxer = new Demuxer(fileSource(key), bytes);
    const info = await demuxer.open();
    expect(engines[0].scans).toEqual(budgets);
    expect(info.duration).toBe(duration);
  });

  it('gives the shared instance to one player and an isolated one to the next', async () => {
    script = { duration: 5, streams: [streamInfo({})] };
    const first = new Demuxer(fileSource(), bytes);
    const second = new Demuxer(fileSource(), bytes);
    await Promise.all([first.open(), second.open()]);
    expect(first._holdsSharedModule).toBe(true);
    expect(second._holdsSharedModule).toBe(false);
    expect(first.getModule()).not.toBe(second.getModule());
    first.close();
    const third = new Demuxer(fileSource(), bytes);
    await third.open();
    expect(third.getModule()).toBe(first.getModule());
    third.close();
    second.close();
  });

  it('offers the shared instance again only after a suspended open has settled', async () => {
    script = { duration: 5, streams: [streamInfo({})] };
    const gate: Array<() => void> = [];
    const first = new Demuxer(fileSource('file:a', gate), bytes);
    const opening = first.open();
    await vi.waitFor(() => expect(gate).toHaveLength(1));
    first.close();
    const second = new Demuxer(fileSource(), bytes);
    await second.open();
    expect(second._holdsSharedModule).toBe(false);
    expect(engines[0].module.calls).not.toContain('destroy');
    gate.shift()!();
    await expect(opening).rejects.toThrow('Demuxer closed while opening');
    expect(engines[0].module.calls).toContain('destroy');
    const third = new Demuxer(fileSource(), bytes);
    await third.open();
    expect(third.getModule()).toBe(engines[0].module);
  });

  it('gives back the shared instance when the open fails', async () => {
    script = { openCode: -1094995529 };
    const failing = new Demuxer(fileSource(), bytes);
    await expect(failing.open()).rejects.toThrow('Failed to open media: File is corrupted or in an unsupported format');
    script = { duration: 5, streams: [streamInfo({})] };
    const next = new Demuxer(fileSource(), bytes);
    await next.open();
    expect(next._holdsSharedModule).toBe(true);
    next.close();
  });

  it('always opens an isolated instance when asked', async () => {
    script = { duration: 5, streams: [streamInfo({})] };
    const demuxer = new Demuxer(fileSource(), bytes, true);
    await demuxer.open();
    expect(demuxer._holdsSharedModule).toBe(false);
    demuxer.close();
  });
});
