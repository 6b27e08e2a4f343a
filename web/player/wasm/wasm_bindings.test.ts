import { afterEach, describe, expect, it, vi } from 'vitest';
import { LogLevel } from '../log';
import { baseEntries, createFakeModule, type FakeModule } from './fake_vexi_module';
import { AVERROR_DEMUXER_NOT_FOUND, AVERROR_EOF, AVERROR_INVALIDDATA } from './open_errors';
import { PACKET_BUFFER_SIZE, WasmBindings } from './wasm_bindings';

/** What a created context keeps allocated: its packet buffer and its packet record. */
const CONTEXT_ALLOCATIONS = 2;

/** A data source whose reads answer on a later task, so engine calls really park. */
function bytesSource(bytes: Uint8Array, failWith?: string) {
  return {
    reads: [] as Array<[number, number]>,
    getSize: async () => bytes.length,
    async read(offset: number, length: number) {
      this.reads.push([offset, length]);
      await new Promise((resolve) => setTimeout(resolve, 1));
      if (failWith) throw new Error(failWith);
      // Deliberately answer more than asked: the binding must copy at most `length`.
      return bytes.slice(offset, offset + length + 16);
    },
  };
}

/** A data source whose reads wait until the test releases them. */
function gatedSource(bytes: Uint8Array) {
  const waiting: Array<() => void> = [];
  return {
    waiting,
    getSize: async () => bytes.length,
    read(offset: number, length: number) {
      return new Promise<Uint8Array>((resolve) => waiting.push(() => resolve(bytes.slice(offset, offset + length))));
    },
    releaseAll() { waiting.splice(0).forEach((release) => release()); },
  };
}

/** An engine whose open reads the first 8 bytes and keeps them in `seen`. */
function openingEngine(openResult = 3) {
  const seen: number[][] = [];
  let module!: FakeModule;
  module = createFakeModule({
    ...baseEntries(),
    async open() {
      const dest = module._malloc(16);
      module.HEAPU8.fill(0xee, dest, dest + 16);
      const count = await module.readThroughPage(dest, 0, 8);
      seen.push([count, ...module.HEAPU8.subarray(dest, dest + 9)]);
      module._free(dest);
      return count < 0 ? -5 : openResult;
    },
    get_stream_count: () => openResult,
  });
  return { module, seen };
}

afterEach(() => {
  WasmBindings.liveBindings.clear();
});

describe('WasmBindings context', () => {
  it('creates a context with a 10 MiB packet buffer and frees both on destroy', () => {
    const { module } = openingEngine();
    const bindings = new WasmBindings(module);
    expect(bindings.create()).toBe(true);
    expect(bindings.packetBufferSize).toBe(PACKET_BUFFER_SIZE);
    expect(module.live.get(bindings.packetBuffer)).toBe(PACKET_BUFFER_SIZE);
    expect(module.live.get(bindings.packetRecord)).toBe(48);
    const torn = vi.fn();
    bindings.onTornDown = torn;
    bindings.destroy();
    expect(module.live.size).toBe(0);
    expect(module.calls).toContain('destroy');
    expect(bindings.contextPtr).toBe(0);
    expect(torn).toHaveBeenCalledTimes(1);
  });

  it('reports a failed context creation', () => {
    const module = createFakeModule({ ...baseEntries(), create: () => 0 });
    expect(new WasmBindings(module).create()).toBe(false);
  });

  it('splits the file size into 32-bit halves, low first', () => {
    const halves: number[][] = [];
    const module = createFakeModule({ ...baseEntries(), set_file_size: (_c, lo, hi) => { halves.push([lo, hi]); return 0; } });
    const bindings = new WasmBindings(module);
    bindings.create();
    bindings.setFileSize(5 * 2 ** 32 + 7);
    bindings.setFileSize(-3);
    expect(halves).toEqual([[7, 5], [0, 0]]);
  });

  it('applies the process-wide engine level to every live context', () => {
    const levels: number[] = [];
    const module = createFakeModule({ ...baseEntries(), set_log_level: (l) => { levels.push(l); return 0; } });
    const a = new WasmBindings(module);
    const b = new WasmBindings(module);
    b.destroy();
    levels.length = 0;
    WasmBindings.setEngineLogLevel(LogLevel.DEBUG);
    expect(levels).toEqual([48]);
    a.setLogLevelFromVexi(99);
    expect(levels).toEqual([48, 24]);
    WasmBindings.setEngineLogLevel(LogLevel.SILENT);
    expect(levels.at(-1)).toBe(-8);
    expect(new WasmBindings(module) && levels.at(-1)).toBe(-8);
  });
});

describe('WasmBindings open and the read path', () => {
  it('reads through the data source and copies no more than asked', async () => {
    const { module, seen } = openingEngine();
    const bindings = new WasmBindings(module);
    bindings.create();
    const source = bytesSource(new Uint8Array(64).map((_, i) => i + 1));
    bindings.setDataSource(source);
    await expect(bindings.open()).resolves.toBe(3);
    expect(bindings.fileSize).toBe(64);
    expect(source.reads).toEqual([[0, 8]]);
    expect(seen[0]).toEqual([8, 1, 2, 3, 4, 5, 6, 7, 8, 0xee]);
    expect(module.pendingRead).toBeNull();
  });

  it.each([
    ['a source read error', 'disk gone', -5, 'Failed to open media: disk gone'],
    ['invalid data', undefined, AVERROR_INVALIDDATA, 'Failed to open media: File is corrupted or in an unsupported format'],
    ['a missing file', undefined, -2, 'Failed to open media: File not found'],
    ['a denied file', undefined, -13, 'Failed to open media: Permission denied'],
    ['no memory', undefined, -12, 'Failed to open media: Not enough memory to process this file'],
    ['a truncated file', undefined, AVERROR_EOF, 'Failed to open media: Unexpected end of file'],
    ['an unknown container', undefined, AVERROR_DEMUXER_NOT_FOUND, 'Failed to open media: Could not find a suitable demuxer for this file'],
    ['an engine code that is no errno', undefined, -4, 'Failed to open media: Unable to open this file'],
    ['an unknown code', undefined, -123456, 'Failed to open media: Unable to open this file'],
  ])('names %s in the open error', async (_name, failWith, code, message) => {
    const { module } = openingEngine(code);
    const bindings = new WasmBindings(module);
    bindings.create();
    bindings.setDataSource(bytesSource(new Uint8Array(64), failWith));
    await expect(bindings.open()).rejects.toThrow(message);
    expect(bindings.inFlight).toBe(0);
  });

  it('fails a read when no data source is set', async () => {
    const { module, seen } = openingEngine();
    const bindings = new WasmBindings(module);
    bindings.create();
    bindings.setDataSource({ getSize: () => 8, read: () => new Uint8Array(8) });
    const opening = bindings.open();
    bindings.setDataSource(null);
    await expect(opening).rejects.toThrow('Failed to open media: Read error');
    expect(seen[0][0]).toBe(-1);
  });

  it('needs a context and a data source before opening', async () => {
    const { module } = openingEngine();
    const bindings = new WasmBindings(module);
    await expect(bindings.open()).rejects.toThrow('Context not created');
    bindings.create();
    await expect(bindings.open()).rejects.toThrow('Data source not set');
  });

  it('defers teardown until a suspended open settles', async () => {
    const { module } = openingEngine();
    const bindings = new WasmBindings(module);
    bindings.create();
    const source = gatedSource(new Uint8Array(64));
    bindings.setDataSource(source);
    const torn = vi.fn();
    bindings.onTornDown = torn;
    const opening = bindings.open();
    await vi.waitFor(() => expect(source.waiting).toHaveLength(1));
    bindings.destroy();
    expect(bindings.teardownPending).toBe(true);
    expect(bindings.inFlight).toBe(1);
    expect(module.calls).not.toContain('destroy');
    expect(torn).not.toHaveBeenCalled();
    expect(WasmBindings.liveBindings.has(bindings)).toBe(false);
    source.releaseAll();
    await expect(opening).resolves.toBe(3);
    expect(module.calls.filter((c) => c === 'destroy')).toHaveLength(1);
    expect(torn).toHaveBeenCalledTimes(1);
    expect(module.live.size).toBe(0);
    expect(bindings.dataSource).toBeNull();
  });

  it('refuses a second suspending call on one instance but serves direct calls meanwhile', async () => {
    const { module } = openingEngine();
    const first = new WasmBindings(module);
    const second = new WasmBindings(module);
    first.create();
    second.create();
    const source = gatedSource(new Uint8Array(64));
    first.setDataSource(source);
    second.setDataSource(bytesSource(new Uint8Array(64)));
    const opening = first.open();
    await vi.waitFor(() => expect(source.waiting).toHaveLength(1));
    await expect(second.open()).rejects.toThrow('Engine call vexi_open refused: vexi_open is still suspended');
    await expect(first.seek(1)).rejects.toThrow('refused');
    expect(first.getStreamCount()).toBe(3);
    source.releaseAll();
    await expect(opening).resolves.toBe(3);
    await expect(second.open()).resolves.toBe(3);
  });
});

describe('WasmBindings packets', () => {
  function packetEngine(answer: (record: number, buffer: number) => number) {
    let module!: FakeModule;
    module = createFakeModule({
      ...baseEntries(),
      read_frame: async (_ctx, record, buffer) => {
        await module.readThroughPage(buffer, 0, 4);
        return answer(record, buffer);
      },
    });
    const bindings = new WasmBindings(module);
    bindings.create();
    return { module, bindings };
  }

  it('turns the packet record and buffer into a fresh packet', async () => {
    const { module, bindings } = packetEngine((record) => {
      const v = new DataView(module.HEAPU8.buffer, record);
      v.setInt32(0, 1, true);
      v.setInt32(4, 1, true);
      v.setFloat64(8, 1.5, true);
      v.setFloat64(16, 1.25, true);
      v.setFloat64(24, 0.04, true);
      v.setInt32(32, 4, true);
      v.setInt32(36, 1, true);
      v.setInt32(44, 0, true);
      return 4;
    });
    bindings.setDataSource(bytesSource(new Uint8Array([9, 8, 7, 6, 5])));
    const packet = await bindings.readFrame();
    expect(packet?.info).toEqual({
      streamIndex: 1, keyframe: true, pts: 1.5, dts: 1.25, duration: 0.04, size: 4,
      isIdr: true, isRasl: false, disposable: false,
    });
    expect(Array.from(packet!.data)).toEqual([9, 8, 7, 6]);
    packet!.data[0] = 0;
    expect(module.HEAPU8[bindings.packetBuffer]).toBe(9);
    expect(module.live.size).toBe(CONTEXT_ALLOCATIONS);

    // The view form hands over the engine's own buffer, and no read allocates anything.
    const seen = await bindings.readFrameWith((view, info) => [view.buffer === module.HEAPU8.buffer, view.byteOffset, view.length, info.size]);
    expect(seen?.data).toEqual([true, bindings.packetBuffer, 4, 4]);
    expect(module.live.size).toBe(CONTEXT_ALLOCATIONS);
  });

  it.each([
    ['end of file', () => 0, null],
    ['a size beyond the buffer', (record: number, m: FakeModule) => {
      new DataView(m.HEAPU8.buffer, record).setInt32(32, PACKET_BUFFER_SIZE + 1, true);
      return 5;
    }, null],
  ])('gives null for %s', async (_name, answer, expected) => {
    let module!: FakeModule;
    const engine = packetEngine((record) => answer(record, module));
    module = engine.module;
    engine.bindings.setDataSource(bytesSource(new Uint8Array(8)));
    await expect(engine.bindings.readFrame()).resolves.toBe(expected);
  });

  it('throws for an oversized packet and for a failed source read', async () => {
    const oversized = packetEngine(() => -42);
    oversized.bindings.setDataSource(bytesSource(new Uint8Array(8)));
    await expect(oversized.bindings.readFrame()).rejects.toThrow('Read frame failed: error -42');
    const failing = packetEngine(() => -1);
    failing.bindings.setDataSource(bytesSource(new Uint8Array(8), 'handle revoked'));
    await expect(failing.bindings.readFrame()).rejects.toThrow('Read frame failed: error -1: handle revoked');
    expect(failing.module.live.size).toBe(CONTEXT_ALLOCATIONS);
  });
});

describe('WasmBindings stream description', () => {
  function describedEngine() {
    let module!: FakeModule;
    module = createFakeModule({
      ...baseEntries(),
      get_stream_info: (_ctx, stream, record) => {
        if (stream !== 0) return -1;
        const v = new DataView(module.HEAPU8.buffer, record);
        v.setInt32(4, 0, true);
        module.writeText(record + 12, 'hevc');
        v.setInt32(44, 3840, true);
        v.setFloat64(56, 23.976, true);
        v.setBigInt64(80, 12_000_000n, true);
        v.setInt32(88, 3, true);
        module.writeText(record + 100, 'ind');
        module.writeText(record + 108, 'Sutradara');
        v.setInt32(172, 270, true);
        module.writeText(record + 272, 'yuv420p10le');
        v.setInt32(340, 1, true);
        return 0;
      },
      get_extradata: (_ctx, _s, buffer, size) => { module.HEAPU8.set([1, 2, 3].slice(0, size), buffer); return 3; },
      get_format_name: () => 0,
      get_chapter_count: () => 2,
      get_chapter_start: (_c, i) => (i === 0 ? -1 : 60),
      get_chapter_end: (_c, i) => (i === 0 ? 60 : 120),
      get_chapter_title: (_c, i, buffer) => (i === 0 ? module.writeText(buffer, 'Pembuka') : 0),
      get_metadata_tag: (_c, key, buffer) =>
        (module.UTF8ToString(key) === 'artist' ? module.writeText(buffer, 'Dewa 19') : 0),
    });
    const bindings = new WasmBindings(module);
    bindings.create();
    return { module, bindings };
  }

  it('reads the stream record, extradata, chapters and tags', () => {
    const { module, bindings } = describedEngine();
    const info = bindings.getStreamInfo(0)!;
    expect(info).toMatchObject({
      codecName: 'hevc', width: 3840, frameRate: 23.976, bitRate: 12_000_000, extradataSize: 3,
      language: 'ind', label: 'Sutradara', rotation: 270, pixelFormat: 'yuv420p10le', colorPrimaries: '',
      isAttachedPic: true,
    });
    expect(bindings.getStreamInfo(1)).toBeNull();
    expect(Array.from(bindings.getExtradata(0)!)).toEqual([1, 2, 3]);
    expect(bindings.getExtradata(1)).toBeNull();
    expect(bindings.getFormatName()).toBe('UNKNOWN');
    expect(bindings.getChapters()).toEqual([
      { title: 'Pembuka', start: 0, end: 60 },
      { title: 'Chapter 2', start: 60, end: 120 },
    ]);
    expect(bindings.getMetadataTag('artist')).toBe('Dewa 19');
    expect(bindings.getMetadataTag('genre')).toBe('');
    expect(module.live.size).toBe(CONTEXT_ALLOCATIONS);
  });

  it('answers neutral values without a context', async () => {
    const { bindings } = describedEngine();
    bindings.destroy();
    expect(bindings.getStreamInfo(0)).toBeNull();
    expect(bindings.getChapters()).toEqual([]);
    expect(bindings.getFormatName()).toBe('UNKNOWN');
    expect(bindings.getDuration()).toBe(0);
    expect(await bindings.scanDuration(1000)).toBe(-1);
    expect(await bindings.readFrame()).toBeNull();
    expect(bindings.sendPacket(0, new Uint8Array(4), 0, 0, true)).toBe(-1);
  });
});

describe('WasmBindings audio batches', () => {
  it('lays packets end to end with their sizes and times', () => {
    const received: unknown[] = [];
    let module!: FakeModule;
    module = createFakeModule({
      ...baseEntries(),
      decode_audio_batch: (_ctx, stream, data, sizes, pts, count) => {
        const v = new DataView(module.HEAPU8.buffer);
        const list = [];
        let offset = data;
        for (let i = 0; i < count; i++) {
          const size = v.getInt32(sizes + i * 4, true);
          list.push({ bytes: Array.from(module.HEAPU8.subarray(offset, offset + size)), pts: v.getFloat64(pts + i * 8, true) });
          offset += size;
        }
        received.push({ stream, list });
        return count;
      },
    });
    const bindings = new WasmBindings(module);
    bindings.create();
    expect(bindings.supportsAudioBatch()).toBe(true);
    expect(bindings.decodeAudioBatch(2, [
      { data: new Uint8Array([1, 2]), pts: 0.5 },
      { data: new Uint8Array([3]), pts: 0.52 },
    ])).toBe(2);
    expect(received).toEqual([{ stream: 2, list: [{ bytes: [1, 2], pts: 0.5 }, { bytes: [3], pts: 0.52 }] }]);
    expect(bindings.decodeAudioBatch(2, [])).toBe(-1);
    expect(module.live.size).toBe(CONTEXT_ALLOCATIONS);
  });

  it('is unavailable on a module without the batch entry point', () => {
    const bindings = new WasmBindings(createFakeModule(baseEntries()));
    bindings.create();
    expect(bindings.supportsAudioBatch()).toBe(false);
    expect(bindings.decodeAudioBatch(0, [{ data: new Uint8Array(1), pts: 0 }])).toBe(-1);
  });
});
