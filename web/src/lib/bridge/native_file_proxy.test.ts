// @vitest-environment jsdom
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake, fakeShellModule, patternBytes, resetFake } from './fake_shell_client';

vi.mock('$lib/shell/shell_client', () => fakeShellModule);

const MiB = 1024 * 1024;
const PATH = 'C:\\Media\\film.mkv';

const bridge = await import('./native_bridge');
const { createNativeFileProxy, resolveSliceBounds } = await import('./native_file_proxy');

/** Byte-wise equality without the deep matcher, which is far too slow for megabytes. */
function sameBytes(actual: Uint8Array, expected: Uint8Array): void {
  let firstDifference = actual.byteLength === expected.byteLength ? -1 : Math.min(actual.byteLength, expected.byteLength);
  for (let i = 0; firstDifference < 0 && i < actual.byteLength; i++) if (actual[i] !== expected[i]) firstDifference = i;
  expect(firstDifference).toBe(-1);
}

const rangeCalls = () => fake.calls.filter((call) => call.command === 'read_file_range_native');

beforeAll(() => {
  window.__TAVELO_SHELL__ = { name: 'tavelo-shell', version: '3.1.1', ipc: 'ipc://localhost/', asset: 'asset://localhost/' };
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
});

beforeEach(() => resetFake(100));

describe('resolveSliceBounds', () => {
  it.each([
    [[undefined, undefined], [0, 100]],
    [[-10, undefined], [90, 100]],
    [[50, 20], [50, 50]],
    [[-500, 500], [0, 100]],
    [['x', null], [0, 100]],
    [[NaN, 30], [0, 30]],
    [[10.9, 20.2], [11, 20]],
    [[1.5, 3.5], [2, 4]],
    [[2.5, 4.5], [2, 4]],
    [[-2.5, -0.5], [98, 98]],
    [[-Infinity, Infinity], [0, 100]]
  ])('slice(%j) covers %j', ([start, end], [from, to]) => {
    expect(resolveSliceBounds(100, start, end)).toEqual({ start: from, end: to });
  });
});

describe('readNativeFileRange', () => {
  it('splits a 40 MiB read into 16, 16 and 8 MiB calls', async () => {
    resetFake(48 * MiB);
    const bytes = await bridge.readNativeFileRange(PATH, MiB, 40 * MiB);
    expect(rangeCalls().map((call) => call.args.length)).toEqual([16 * MiB, 16 * MiB, 8 * MiB]);
    expect(rangeCalls().map((call) => call.args.offset)).toEqual([MiB, 17 * MiB, 33 * MiB]);
    sameBytes(bytes, fake.file.subarray(MiB, 41 * MiB));
  });

  it('stops at a short answer: 16 + 10 MiB gives 26 MiB', async () => {
    resetFake(48 * MiB);
    fake.shortAnswers.set(1, 10 * MiB);
    const bytes = await bridge.readNativeFileRange(PATH, 0, 40 * MiB);
    expect(rangeCalls()).toHaveLength(2);
    expect(bytes.byteLength).toBe(26 * MiB);
  });

  it('allocates only what the file holds for a length far past its end', async () => {
    const bytes = await bridge.readNativeFileRange(PATH, 90, Number.MAX_SAFE_INTEGER - 100);
    expect(bytes).toEqual(fake.file.subarray(90));
  });

  it('falls back to the file plug-in in 2 MiB reads and closes the file', async () => {
    resetFake(5 * MiB);
    fake.failRangeCommand = true;
    const bytes = await bridge.readNativeFileRange(PATH, 1, 5 * MiB);
    const reads = fake.calls.filter((call) => call.command === 'plugin:fs|read').map((call) => call.args.len);
    expect(reads).toEqual([2 * MiB, 2 * MiB, MiB]);
    expect(fake.calls.find((call) => call.command === 'plugin:fs|seek')?.args.offset).toBe(1);
    sameBytes(bytes, fake.file.subarray(1));
    expect(fake.closed).toHaveLength(1);
  });

  it('answers an empty array, without throwing, when the fallback fails too', async () => {
    fake.failRangeCommand = true;
    fake.failFilePlugin = true;
    await expect(bridge.readNativeFileRange(PATH, 0, 10)).resolves.toEqual(new Uint8Array(0));
  });

  it.each([
    ['a negative offset', -1, 10],
    ['a non-numeric offset', Number.NaN, 10],
    ['an offset past the safe range', 2 ** 60, 10],
    ['an empty length', 0, 0],
    ['a negative length', 0, -5]
  ])('%s sends nothing', async (_label, offset, length) => {
    expect(await bridge.readNativeFileRange(PATH, offset, length)).toEqual(new Uint8Array(0));
    expect(fake.calls).toEqual([]);
  });
});

describe('proxy file', () => {
  it('reports the native size and properties and reads nothing before asked', () => {
    const file = createNativeFileProxy(PATH, 'film.mkv', 100, 5, 'video/x-matroska');
    expect(file).toBeInstanceOf(File);
    expect([file.name, file.size, file.type, file.lastModified]).toEqual(['film.mkv', 100, 'video/x-matroska', 5]);
    file.slice(10, 20).slice(1);
    expect(fake.calls).toEqual([]);
  });

  it('a slice of a slice adds the offsets', async () => {
    const file = createNativeFileProxy(PATH, 'film.mkv', 100);
    const bytes = new Uint8Array(await file.slice(10, 60).slice(5, 15).arrayBuffer());
    expect(rangeCalls().map((call) => [call.args.offset, call.args.length])).toEqual([[15, 10]]);
    expect(bytes).toEqual(patternBytes(100).subarray(15, 25));
  });

  it('an empty span reads nothing and its slices stay empty', async () => {
    const span = createNativeFileProxy(PATH, 'film.mkv', 100).slice(50, 20);
    expect(span.size).toBe(0);
    expect((await span.arrayBuffer()).byteLength).toBe(0);
    expect(await span.text()).toBe('');
    expect(span.slice(-5).size).toBe(0);
    expect(fake.calls).toEqual([]);
  });

  it('the whole-content read stops at 32 MiB of a 100 MiB file', async () => {
    resetFake(100 * MiB);
    const buffer = await createNativeFileProxy(PATH, 'film.mkv', 100 * MiB).arrayBuffer();
    expect(buffer.byteLength).toBe(32 * MiB);
    expect(rangeCalls().map((call) => call.args.length)).toEqual([16 * MiB, 16 * MiB]);
  });

  it('a span read of a file shorter than its size answers the bytes there are', async () => {
    resetFake(30);
    const buffer = await createNativeFileProxy(PATH, 'film.mkv', 100).slice(20, 60).arrayBuffer();
    expect(buffer.byteLength).toBe(10);
  });

  it('streams a 2.5 MiB span in 1, 1 and 0.5 MiB chunks', async () => {
    resetFake(3 * MiB);
    const span = createNativeFileProxy(PATH, 'film.mkv', 3 * MiB).slice(MiB / 2, 3 * MiB);
    const sizes: number[] = [];
    const reader = span.stream().getReader();
    for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) sizes.push(chunk.value.byteLength);
    expect(sizes).toEqual([MiB, MiB, MiB / 2]);
  });

  it('an invalid size makes an empty proxy rather than a read past anything known', async () => {
    const file = createNativeFileProxy(PATH, 'film.mkv', Number.NaN);
    expect(file.size).toBe(0);
    expect((await file.arrayBuffer()).byteLength).toBe(0);
    expect(fake.calls).toEqual([]);
  });
});

describe('text reads', () => {
  it('fall back from the text command and the plug-in to the first 16 MiB decoded as UTF-8', async () => {
    fake.file = new TextEncoder().encode('1\n00:00:01,000 --> 00:00:02,000\nHalo dunia\n');
    const text = await createNativeFileProxy(PATH, 'a.srt', fake.file.byteLength).text();
    expect(text).toContain('Halo dunia');
    expect(fake.calls.map((call) => call.command)).toEqual([
      'read_text_file_native',
      'plugin:fs|read_text_file',
      'read_file_range_native'
    ]);
    expect(rangeCalls()[0].args.length).toBe(16 * MiB);
  });
});

describe('toByteArray', () => {
  it.each([
    ['a byte buffer', new Uint8Array([1, 2, 3]).buffer, [1, 2, 3]],
    ['a typed view keeps its window', new Uint16Array([0x0201, 0x0403]).subarray(1), [3, 4]],
    ['a list of numbers', [5, 6], [5, 6]],
    ['anything else', 'text', []]
  ])('%s', (_label, answer, expected) => {
    expect(Array.from(bridge.toByteArray(answer))).toEqual(expected);
  });
});

describe('outside the desktop host', () => {
  it('every operation answers its neutral value at once and sends nothing', async () => {
    const shellGlobal = window.__TAVELO_SHELL__;
    delete window.__TAVELO_SHELL__;
    try {
      expect(bridge.isDesktopHost()).toBe(false);
      expect(await bridge.readNativeFileRange(PATH, 0, 10)).toEqual(new Uint8Array(0));
      expect(await bridge.readNativeTextFile(PATH)).toBe('');
      expect(await bridge.pickMediaFolder()).toBeNull();
      expect(await bridge.pickMediaFiles()).toEqual([]);
      expect(await bridge.deleteNativeFile(PATH)).toBe(false);
      expect(await bridge.toAssetUrl(PATH)).toBe(PATH);
      expect(await bridge.getNativeGpuHardware()).toBeNull();
      expect(await bridge.dispatchInstantSeek(PATH, 1, 2)).toBeNull();
      expect(fake.calls).toEqual([]);
    } finally {
      window.__TAVELO_SHELL__ = shellGlobal;
    }
  });
});

describe('dispatchInstantSeek', () => {
  it('sends whole offsets and leaves the window out unless given', async () => {
    fakeShellModule.invoke.mockClear();
    await bridge.dispatchInstantSeek(PATH, 1234.9, 5000.2);
    await bridge.dispatchInstantSeek(PATH, Number.NaN, 10, 4096);
    const sent = fakeShellModule.invoke.mock.calls.map((call) => JSON.parse(JSON.stringify(call[1])));
    expect(sent).toEqual([
      { payload: { file_path: PATH, target_offset: 1234, file_size: 5000 } },
      { payload: { file_path: PATH, target_offset: null, file_size: 10, prefetch_window_bytes: 4096 } }
    ]);
  });
});
