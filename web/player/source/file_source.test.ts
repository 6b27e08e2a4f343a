import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CHUNK_SIZE, FileSource, type FileLike, type RevokeRecord } from './file_source';
import { LRUCache } from './lru_cache';

/** The byte every fake file holds at a position, so any read can be checked. */
const byteAt = (position: number) => (position * 7 + Math.floor(position / 8192)) & 0xff;

interface FakeFile extends FileLike {
  slices: Array<[number, number]>;
}

interface FakeOptions {
  name?: string;
  lastModified?: number;
  /** Milliseconds (fake clock) before a slice answers. */
  delayMs?: number;
  /** How a slice answers instead of with its bytes. */
  answer?: (start: number, end: number) => ArrayBuffer | Error | undefined;
}

function fakeFile(size: number, options: FakeOptions = {}): FakeFile {
  const slices: Array<[number, number]> = [];
  return {
    size,
    name: options.name ?? 'clip.mkv',
    lastModified: options.lastModified ?? 1_700_000_000_000,
    slices,
    slice(start = 0, end = size) {
      slices.push([start, end]);
      return {
        arrayBuffer: () => new Promise<ArrayBuffer>((resolve, reject) => {
          const settle = () => {
            const special = options.answer?.(start, end);
            if (special instanceof Error) return reject(special);
            if (special) return resolve(special);
            const bytes = new Uint8Array(end - start);
            for (let i = 0; i < bytes.length; i++) bytes[i] = byteAt(start + i);
            resolve(bytes.buffer);
          };
          if (options.delayMs) setTimeout(settle, options.delayMs);
          else queueMicrotask(settle);
        }),
      };
    },
  };
}

function expectBytes(buffer: ArrayBuffer | Uint8Array, offset: number, length: number) {
  expect(buffer.byteLength).toBe(length);
  const view = new Uint8Array(buffer);
  if (length > 0) for (const i of [0, Math.floor(length / 2), length - 1]) expect(view[i]).toBe(byteAt(offset + i));
}

/** Starts the preload and lets it run to its end on the fake clock. */
async function preloadToEnd(source: FileSource) {
  await source.getSize();
  while (source.preloadPromise) await vi.advanceTimersByTimeAsync(50);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'performance'] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('FileSource preload', () => {
  it('reads all 5 chunks of a 10,000,000-byte file around a demand read, then serves from memory', async () => {
    const file = fakeFile(10_000_000);
    const source = new FileSource(file, new LRUCache(520));
    const completions = vi.fn();
    source.setOnPreloadComplete(completions);
    await source.getSize();
    const demand = source.read(5_000_000, 4096);
    await vi.advanceTimersByTimeAsync(0);
    expectBytes(await demand, 5_000_000, 4096);
    while (source.preloadPromise) await vi.advanceTimersByTimeAsync(50);

    const lengths = file.slices.map(([s, e]) => [s, e - s]).sort((a, b) => a[0] - b[0]);
    expect(lengths).toEqual([
      [0, CHUNK_SIZE], [CHUNK_SIZE, CHUNK_SIZE], [2 * CHUNK_SIZE, CHUNK_SIZE], [3 * CHUNK_SIZE, CHUNK_SIZE],
      [4 * CHUNK_SIZE, 1_611_392],
    ]);
    const before = file.slices.length;
    expectBytes(await source.read(9_999_000, 5_000), 9_999_000, 1_000);
    expectBytes(await source.read(123, 3_000_000), 123, 3_000_000);
    expect(file.slices.length).toBe(before);
    expect(source.isPreloadComplete()).toBe(true);
    expect(completions).toHaveBeenCalledTimes(1);
    const late = vi.fn();
    source.setOnPreloadComplete(late);
    expect(late).toHaveBeenCalledTimes(1);
  });

  it('stops its preload pass at once when closed, leaving the emptied cache empty', async () => {
    const file = fakeFile(100_000_000, { delayMs: 20 });
    const cache = new LRUCache(520);
    const source = new FileSource(file, cache);
    await source.getSize();
    await vi.advanceTimersByTimeAsync(30);
    const readBeforeClose = file.slices.length;
    expect(readBeforeClose).toBeGreaterThan(0);
    source.close();
    while (source.preloadPromise) await vi.advanceTimersByTimeAsync(50);
    // At most the chunk in flight at the close finishes; nothing of it stays in the cache.
    expect(file.slices.length).toBeLessThanOrEqual(readBeforeClose + 1);
    expect(cache.getCachedRanges(source.getKey())).toEqual([]);
    await source.getSize();
    expect(source.preloadPromise).toBeNull();
  });

  it('reads only the first 20 chunks of a 1 GB file; later reads fetch their chunk on demand and keep it', async () => {
    const file = fakeFile(1_000_000_000);
    const source = new FileSource(file, new LRUCache(520));
    await preloadToEnd(source);
    expect(file.slices.map(([s]) => s / CHUNK_SIZE)).toEqual([...Array(20).keys()]);

    const far = 700_000_000;
    expectBytes(await source.read(far, 65_536), far, 65_536);
    expectBytes(await source.read(far + 65_536, 1_000), far + 65_536, 1_000);
    expect(file.slices.slice(20)).toEqual([[Math.floor(far / CHUNK_SIZE) * CHUNK_SIZE, (Math.floor(far / CHUNK_SIZE) + 1) * CHUNK_SIZE]]);
    expect(source.cache.getCachedRanges(source.getKey()).length).toBe(21);
  });

  it('stops preloading at 95 % cache use while demand reads still work and evict the least recently used', async () => {
    const cache = new LRUCache(10);
    const filler = new Uint8Array(Math.ceil(0.95 * 10 * 1_048_576));
    cache.set('other', 0, filler.length, filler.buffer);
    const file = fakeFile(8_000_000);
    const source = new FileSource(file, cache);
    await preloadToEnd(source);
    expect(file.slices).toEqual([]);

    expectBytes(await source.read(CHUNK_SIZE + 10, 100), CHUNK_SIZE + 10, 100);
    expect(cache.get('other', 0, filler.length)).toBeNull();
    expect(cache.getSize()).toBeLessThanOrEqual(cache.getMaxSize());
  });
});

describe('FileSource reads', () => {
  it.each([
    ['100 bytes across chunks 0 and 1', 2_097_100, 100, 100, 2],
    ['a read clipped at the end of the file', 9_999_990, 100, 10, 1],
    ['a read at the end of the file', 10_000_000, 100, 0, 0],
    ['a read of length 0', 500, 0, 0, 0],
    ['a negative offset starts at 0', -50, 10, 10, 1],
  ])('%s', async (_name, offset, length, expected, slices) => {
    const file = fakeFile(10_000_000);
    const source = new FileSource(file, new LRUCache(520));
    const data = await source.read(offset, length);
    expectBytes(data, Math.max(0, offset), expected);
    expect(file.slices.length).toBe(slices);
  });

  it('assembles a cross-chunk read from cached chunks into a fresh buffer and views a read inside one', async () => {
    const file = fakeFile(10_000_000);
    const source = new FileSource(file, new LRUCache(520));
    await source.read(0, 2 * CHUNK_SIZE);
    const chunk0 = source.cache.get(source.getKey(), 0, CHUNK_SIZE);
    const spanning = await source.read(2_097_100, 100);
    expectBytes(spanning, 2_097_100, 100);
    expect(spanning).not.toBe(chunk0);
    expect(await source.read(0, CHUNK_SIZE)).toBe(chunk0);
    // A read inside one chunk is a view of the cached chunk, not a copy.
    const inside = await source.read(CHUNK_SIZE + 10, 524_288);
    expectBytes(inside, CHUNK_SIZE + 10, 524_288);
    expect((inside as Uint8Array).buffer).toBe(source.cache.get(source.getKey(), CHUNK_SIZE, CHUNK_SIZE));
    expect(file.slices.length).toBe(2);
  });

  it('answers at once only what the cache holds, without reading the file', async () => {
    const file = fakeFile(10_000_000);
    const source = new FileSource(file, new LRUCache(520));
    expect(source.readNow(100, 10)).toBeNull();
    await source.read(0, 2 * CHUNK_SIZE);
    expectBytes(source.readNow(100, 10)!, 100, 10);
    expectBytes(source.readNow(2_097_100, 100)!, 2_097_100, 100);  // across the two cached chunks
    expect(source.readNow(2 * CHUNK_SIZE + 5, 10)).toBeNull();
    expect(source.readNow(10_000_000, 10)!.byteLength).toBe(0);  // the end of the file
    expect(file.slices.length).toBe(2);
  });

  it('shares cache entries between sources over the same name, size and modification time', async () => {
    const cache = new LRUCache(520);
    const first = fakeFile(5_000_000);
    const second = fakeFile(5_000_000);
    const changed = fakeFile(5_000_000, { lastModified: 1 });
    await new FileSource(first, cache).read(1_000, 10);
    await new FileSource(second, cache).read(2_000, 10);
    await new FileSource(changed, cache).read(2_000, 10);
    expect([first.slices.length, second.slices.length, changed.slices.length]).toEqual([1, 0, 1]);
  });

  it('shares one file read among everyone asking for a chunk in flight', async () => {
    const file = fakeFile(5_000_000, { delayMs: 100 });
    const cache = new LRUCache(520);
    const a = new FileSource(file, cache);
    const b = new FileSource(file, cache);
    const reads = [a.read(10, 10), a.read(5_000, 10), b.read(90_000, 10)];
    await vi.advanceTimersByTimeAsync(100);
    const [x, y, z] = await Promise.all(reads);
    expectBytes(x, 10, 10);
    expectBytes(y, 5_000, 10);
    expectBytes(z, 90_000, 10);
    expect(file.slices.length).toBe(1);
  });

  it('tells while a demand read waits and for 200 ms after it that playback reads; a secondary source\'s reads do not count', async () => {
    const file = fakeFile(10_000_000, { delayMs: 300 });
    const cache = new LRUCache(520);
    const playback = new FileSource(file, cache);
    const previews = new FileSource(file, cache);
    previews.markSecondary();
    previews.setExactReads(true);
    expect(playback.readsOnDemand()).toBe(false);
    const reading = playback.read(3_000_000, 10);
    await vi.advanceTimersByTimeAsync(250); // still on its way, 250 ms after it was asked
    expect(playback.readsOnDemand()).toBe(true);
    await vi.advanceTimersByTimeAsync(50);
    await reading;
    await vi.advanceTimersByTimeAsync(199);
    expect(playback.readsOnDemand()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(playback.readsOnDemand()).toBe(false);
    const previewRead = previews.read(8_000_000, 10);
    await vi.advanceTimersByTimeAsync(150);
    expect(playback.readsOnDemand()).toBe(false);
    await vi.advanceTimersByTimeAsync(150);
    await previewRead;
    expect(playback.readsOnDemand()).toBe(false);
  });

  it('does not keep a short chunk; the read that needs the missing bytes fails, the next one reads again', async () => {
    let short = true;
    const file = fakeFile(5_000_000, {
      answer: (start) => (short && start === 0 ? new Uint8Array(1_000).buffer : undefined),
    });
    const source = new FileSource(file, new LRUCache(520));
    await expect(source.read(500, 1_000)).rejects.toThrow('FileSource short read at offset=0: the file gave 1000 of 2097152 bytes');
    short = false;
    expectBytes(await source.read(500, 1_000), 500, 1_000);
    expect(file.slices.length).toBe(2);
    // The file's last chunk is shorter than 2 MiB by nature and is kept.
    await source.read(4_999_000, 100);
    expect(source.cache.getCachedRanges(source.getKey()).map((r) => r.length)).toEqual([CHUNK_SIZE, 5_000_000 - 2 * CHUNK_SIZE]);
  });
});

describe('FileSource over a file the browser picked', () => {
  /**
   * A real `File` whose slices answer after 1 ms per 64 KiB (fake clock) with the bytes `byteAt`
   * gives, up to `readable` bytes of the file (a file that ends early), or with `failure`; ten
   * times slower from `slowFrom` on. A slice's stream (a byte stream, as the browser's) gives
   * 256 KiB pieces, one a millisecond, or
   * fails with `streamFailure`.
   * `slices` lists the ranges read whole, `streams` the ranges streamed and `streamed` the pieces
   * taken from streams.
   */
  function pickedFile(size: number, options: { readable?: number; failure?: Error; streamFailure?: Error; slowFrom?: number } = {}) {
    const file = new File([new Uint8Array(size)], 'picked.mp4', { lastModified: 1_700_000_000_000 });
    const slices: Array<[number, number]> = [];
    const streams: Array<[number, number]> = [];
    const streamed: Array<[number, number]> = [];
    const bytesOf = (from: number, to: number) => {
      const bytes = new Uint8Array(Math.max(0, to - from));
      for (let i = 0; i < bytes.length; i++) bytes[i] = byteAt(from + i);
      return bytes;
    };
    vi.spyOn(Blob.prototype, 'slice').mockImplementation(function (this: Blob, start = 0, end = size) {
      const stop = Math.min(end, options.readable ?? size);
      const slow = start >= (options.slowFrom ?? Infinity) ? 10 : 1;
      return {
        arrayBuffer: () => {
          slices.push([start, end]);
          return new Promise<ArrayBuffer>((resolve, reject) => setTimeout(() => {
            if (options.failure) return reject(options.failure);
            resolve(bytesOf(start, stop).buffer);
          }, slow * Math.ceil((end - start) / 65_536)));
        },
        stream: () => {
          streams.push([start, end]);
          let at = start;
          return new ReadableStream({
            type: 'bytes',
            pull: (controller) => new Promise<void>((resolve) => setTimeout(() => {
              const failure = options.failure ?? options.streamFailure;
              if (failure) controller.error(failure);
              else if (at >= stop) controller.close();
              else {
                const to = Math.min(stop, at + 262_144);
                streamed.push([at, to]);
                controller.enqueue(bytesOf(at, to));
                at = to;
              }
              resolve();
            }, 1)),
          });
        },
      } as unknown as Blob;
    });
    return { file, slices, streams, streamed };
  }

  /** Settles `promise` on the fake clock; the milliseconds it took. */
  async function settle<T>(promise: Promise<T>): Promise<{ value: T; ms: number }> {
    let value: { v: T } | null = null;
    void promise.then((v) => { value = { v }; });
    let ms = 0;
    while (!value && ms < 1_000) {
      await vi.advanceTimersByTimeAsync(1);
      ms++;
    }
    return { value: value!.v, ms };
  }

  afterEach(() => {
    vi.restoreAllMocks();
  });

  it('answers the first read with its first 64 KiB, a read further in the chunk once that arrives, then keeps the whole chunk', async () => {
    const { file, slices } = pickedFile(5_000_000);
    const source = new FileSource(file, new LRUCache(520));
    source.holdPreload();  // as while the engine opens the file
    await source.getSize();
    const first = await settle(source.read(0, 524_288));
    expectBytes(first.value, 0, 65_536);
    expect(first.ms).toBeLessThanOrEqual(1);  // one 64 KiB slice, not the 8 ms of 512 KiB or the 32 ms of the chunk
    // The chunk is on its way now: reads in it are answered whole, as their bytes come.
    expectBytes((await settle(source.read(65_536, 458_752))).value, 65_536, 458_752);
    const across = await settle(source.read(524_000, 600_000));
    expectBytes(across.value, 524_000, 600_000);
    await vi.advanceTimersByTimeAsync(100);
    expect(slices.slice(0, 5)).toEqual([[0, 65_536], [65_536, 589_824], [589_824, 1_114_112], [1_114_112, 1_638_400],
      [1_638_400, CHUNK_SIZE]]);
    const count = slices.length;
    expectBytes(await source.read(2_000_000, 1_000), 2_000_000, 1_000);
    expect(slices.length).toBe(count);
    expect(source.cache.getCachedRanges(source.getKey())[0]).toEqual({ offset: 0, length: CHUNK_SIZE });
  });

  it('reads a chunk from the byte a read wants inside it, then the bytes before; a chunk read from its start whole', async () => {
    const { file, slices } = pickedFile(5_000_000);
    const source = new FileSource(file, new LRUCache(520));
    source.setFullFilePreload(false);
    source.markSecondary();  // no preload: only the reads below reach the file
    const tail = await settle(source.read(4_500_000, 1_000));
    expectBytes(tail.value, 4_500_000, 1_000);
    await vi.advanceTimersByTimeAsync(100);
    expect(slices).toEqual([[4_500_000, 4_565_536], [4_565_536, 5_000_000], [2 * CHUNK_SIZE, 4_500_000]]);
    expectBytes(await source.read(2 * CHUNK_SIZE, 10), 2 * CHUNK_SIZE, 10);
    const read = source.read(CHUNK_SIZE - 10, 20);
    await vi.advanceTimersByTimeAsync(100);
    expectBytes(await read, CHUNK_SIZE - 10, 20);
    // Chunk 1 (read from its start) goes between the pieces of chunk 0 held back meanwhile.
    expect(slices.slice(3)).toEqual([[CHUNK_SIZE - 10, CHUNK_SIZE], [0, 524_288], [CHUNK_SIZE, 2 * CHUNK_SIZE],
      [524_288, 1_048_576], [1_048_576, 1_572_864], [1_572_864, CHUNK_SIZE - 10]]);
  });

  it('answers a read across two chunks that starts a read of the file with its first 64 KiB, from both', async () => {
    const { file } = pickedFile(5_000_000);
    const source = new FileSource(file, new LRUCache(520));
    source.markSecondary();
    const across = await settle(source.read(CHUNK_SIZE - 1_000, 200_000));
    expectBytes(across.value, CHUNK_SIZE - 1_000, 65_536);
  });

  it('holds the rest of a chunk back while a read elsewhere waits, then reads it', async () => {
    const { file, slices } = pickedFile(5_000_000, { slowFrom: 4_000_000 });
    const source = new FileSource(file, new LRUCache(520));
    source.markSecondary();
    const near = source.read(100, 10);
    const far = source.read(4_500_000, 10);
    let nearDone = false;
    void near.then(() => { nearDone = true; });
    await vi.advanceTimersByTimeAsync(8);
    expect(nearDone).toBe(true);
    // The rest of the near chunk is held back while the far read waits for its first piece.
    expect(slices).toEqual([[100, 65_636], [4_500_000, 4_565_536]]);
    await vi.advanceTimersByTimeAsync(20);
    expectBytes(await near, 100, 10);
    expectBytes(await far, 4_500_000, 10);
    await vi.advanceTimersByTimeAsync(400);
    expect(slices.slice(2)).toEqual(expect.arrayContaining([[65_636, 589_924], [589_924, 1_114_212],
      [1_114_212, 1_638_500], [1_638_500, CHUNK_SIZE], [0, 100], [4_565_536, 5_000_000], [2 * CHUNK_SIZE, 4_500_000]]));
    expect(source.cache.getCachedRanges(source.getKey()).map((r) => r.offset)).toEqual([0, 2 * CHUNK_SIZE]);
  });

  it('streams its preload: a read of a chunk the stream holds waits for it, a read far ahead is read alone', async () => {
    const size = 10 * CHUNK_SIZE;
    const { file, slices, streams, streamed } = pickedFile(size);
    const source = new FileSource(file, new LRUCache(520));
    await source.getSize();
    expectBytes((await settle(source.read(0, 524_288))).value, 0, 65_536);
    // Chunk 0 is on its way in pieces: the stream takes it over after its first piece and reads
    // the rest of it (pieces read meanwhile would queue behind it), from the file's start (a
    // browser starts a stream of a whole in-memory file at once, one of a slice of it slowly).
    await vi.advanceTimersByTimeAsync(3);
    expect(streams).toEqual([[0, size]]);
    expectBytes((await settle(source.read(1_000_000, 1_000))).value, 1_000_000, 1_000);
    expect(slices).toEqual([[0, 65_536]]);
    // Chunk 2 is claimed by the stream (two ahead of chunk 0): its reader takes the streamed bytes.
    const claimed = await settle(source.read(2 * CHUNK_SIZE + 100, 1_000));
    expectBytes(claimed.value, 2 * CHUNK_SIZE + 100, 1_000);
    expect(slices.some(([from]) => from >= CHUNK_SIZE)).toBe(false);
    // Chunk 8 is not: it is read alone while the stream holds, and the stream goes round it.
    const before = streamed.length;
    const far = source.read(8 * CHUNK_SIZE, 1_000);
    await vi.advanceTimersByTimeAsync(4);
    expect(streamed.length - before).toBeLessThanOrEqual(1);
    expectBytes((await settle(far)).value, 8 * CHUNK_SIZE, 1_000);
    expect(slices).toContainEqual([8 * CHUNK_SIZE, 9 * CHUNK_SIZE]);
    // It goes on once such reads have been quiet for 200 ms (a seek reads one chunk after another).
    const held = streamed.length;
    await vi.advanceTimersByTimeAsync(150);
    expect(streamed.length).toBe(held);
    await vi.advanceTimersByTimeAsync(400);
    expect(streams.at(-1)).toEqual([9 * CHUNK_SIZE, size]);
    expect(source.cache.getCachedRanges(source.getKey()).map((r) => r.offset / CHUNK_SIZE).sort((a, b) => a - b))
      .toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(source.isPreloadComplete()).toBe(true);
  });

  it('completes a chunk taken over after pieces of it came, with the stream passing over the bytes they gave', async () => {
    const size = 3 * CHUNK_SIZE;
    const { file, slices, streams } = pickedFile(size);
    const source = new FileSource(file, new LRUCache(520));
    source.holdPreload();
    await source.getSize();
    await settle(source.read(0, 524_288));
    await settle(source.read(65_536, 458_752));
    source.releasePreload();
    await vi.advanceTimersByTimeAsync(400);
    // The pieces read before the stream took over span several of its 256 KiB pieces.
    expect(slices.slice(0, 2)).toEqual([[0, 65_536], [65_536, 589_824]]);
    expect(slices.every(([, end]) => end < CHUNK_SIZE)).toBe(true);
    expect(streams).toEqual([[0, size]]);
    const chunk = new Uint8Array(source.readNow(0, CHUNK_SIZE)!);
    expect(chunk.findIndex((byte, i) => byte !== byteAt(i))).toBe(-1);
    expect(source.isPreloadComplete()).toBe(true);
  });

  /** A picked file opened as the engine opens it: its preload's stream takes the chunk over and holds. */
  async function openedPickedFile(size: number) {
    const picked = pickedFile(size);
    const source = new FileSource(picked.file, new LRUCache(520));
    await source.getSize();
    await settle(source.read(0, 524_288));
    return { ...picked, source };
  }

  it('lets a stream held after a read of its own go on as soon as a reader waits for one of its chunks', async () => {
    const { source, streams } = await openedPickedFile(6 * CHUNK_SIZE);
    await vi.advanceTimersByTimeAsync(40);
    expect(streams).toEqual([[0, 6 * CHUNK_SIZE]]);
    // The stream holds (a read of its own came within 200 ms) until this reader waits for it.
    const next = await settle(source.read(100_000, 1_000));
    expectBytes(next.value, 100_000, 1_000);
    expect(next.ms).toBeLessThan(5);  // one piece of the stream, not the rest of a 30 ms wait
  });

  it('keeps a held stream held while reads of their own go on, however often their waits wake it', async () => {
    const { source, streamed } = await openedPickedFile(40 * CHUNK_SIZE);
    await vi.advanceTimersByTimeAsync(10);
    const before = streamed.length;
    // A seek's reads, one place after another: each starts and ends a wait, and none is the stream's.
    for (let chunk = 10; chunk < 40; chunk++) await settle(source.read(chunk * CHUNK_SIZE + 1_000, 100));
    expect(streamed.length).toBe(before);
  });

  it('fails a read waiting on a streamed chunk when the browser breaks the stream off, with the advice to pick the file again', async () => {
    const revoked = Object.assign(new Error('gone'), { name: 'NotReadableError' });
    const { file, streams } = pickedFile(3 * CHUNK_SIZE, { streamFailure: revoked });
    const source = new FileSource(file, new LRUCache(520));
    const onRevoked = vi.fn();
    source.setOnRevoked(onRevoked);
    await source.getSize();
    expectBytes((await settle(source.read(0, 10))).value, 0, 10);
    await vi.advanceTimersByTimeAsync(40);
    expect(streams).toEqual([[0, 3 * CHUNK_SIZE]]);
    const streamedRead = source.read(CHUNK_SIZE + 10, 10);
    const failed = expect(streamedRead).rejects.toThrow(`FileSource read failed at offset=${CHUNK_SIZE} length=${CHUNK_SIZE} — file handle revoked by browser; user must re-pick the file (gone)`);
    await vi.advanceTimersByTimeAsync(50);
    await failed;
    expect(onRevoked).toHaveBeenCalledTimes(1);
  });

  it('answers bytes a file that ends early gave, keeps no short chunk and fails a read past them', async () => {
    const { file } = pickedFile(5_000_000, { readable: 4_600_000 });
    const source = new FileSource(file, new LRUCache(520));
    source.markSecondary();
    expectBytes((await settle(source.read(4_500_000, 1_000))).value, 4_500_000, 1_000);
    await vi.advanceTimersByTimeAsync(100);
    expect(source.cache.getCachedRanges(source.getKey())).toEqual([]);
    const past = source.read(4_700_000, 10);
    const failed = expect(past).rejects.toThrow('FileSource short read at offset=4194304');
    await vi.advanceTimersByTimeAsync(100);
    await failed;
  });

  it('reports a file the browser revoked once, with the advice to pick it again', async () => {
    const { file } = pickedFile(5_000_000, { failure: Object.assign(new Error('gone'), { name: 'NotReadableError' }) });
    const source = new FileSource(file, new LRUCache(520));
    const revoked = vi.fn();
    source.setOnRevoked(revoked);
    const read = source.read(100, 10);
    const failed = expect(read).rejects.toThrow('FileSource read failed at offset=0 length=2097152 — file handle revoked by browser');
    await vi.advanceTimersByTimeAsync(100);
    await failed;
    expect(revoked).toHaveBeenCalledTimes(1);
  });
});

describe('FileSource secondary exact reads', () => {
  it('takes what the cache holds, reads the rest as asked after playback reads, stores nothing', async () => {
    const file = fakeFile(10_000_000);
    const cache = new LRUCache(520);
    await new FileSource(file, cache).read(0, 10); // playback's chunk 0
    const previews = new FileSource(file, cache);
    previews.markSecondary();
    previews.setExactReads(true);
    file.slices.length = 0;
    expectBytes(await previews.read(1_000, 5_000), 1_000, 5_000);
    expect(file.slices).toEqual([]);
    await vi.advanceTimersByTimeAsync(1_000);
    cache.markDemandRead();
    const reading = previews.read(6_000_000, 300_000);
    await vi.advanceTimersByTimeAsync(150);
    expect(file.slices).toEqual([]); // playback read 150 ms ago
    await vi.advanceTimersByTimeAsync(100);
    expectBytes(await reading, 6_000_000, 300_000);
    // Across a chunk boundary, partly cached: one read of the asked range.
    expectBytes(await previews.read(CHUNK_SIZE - 100, 200), CHUNK_SIZE - 100, 200);
    expect(file.slices).toEqual([[6_000_000, 6_300_000], [CHUNK_SIZE - 100, CHUNK_SIZE + 100]]);
    expect(cache.getEntryCount()).toBe(1);
  });

  it('fails a short answer and a failed read with their offsets', async () => {
    const file = fakeFile(10_000_000, {
      answer: (start) => (start === 100 ? new Uint8Array(10).buffer : start === 200 ? new Error('disk gone') : undefined),
    });
    const previews = new FileSource(file, new LRUCache(520));
    previews.markSecondary();
    previews.setExactReads(true);
    await expect(previews.read(100, 50)).rejects.toThrow('FileSource short read at offset=100: the file gave 10 of 50 bytes');
    await expect(previews.read(200, 50)).rejects.toThrow('FileSource read failed at offset=200 length=50: disk gone');
    expect(previews.cache.getEntryCount()).toBe(0);
  });
});

describe('FileSource failures', () => {
  it('fails a chunk read that takes 9 s after 8 s with the time-out text and reports it once', async () => {
    const file = fakeFile(5_000_000, { delayMs: 9_000 });
    const source = new FileSource(file, new LRUCache(520));
    const revoked: RevokeRecord[] = [];
    source.setOnRevoked((record) => revoked.push(record));
    const first = source.read(0, 10);
    const firstSettled = expect(first).rejects.toThrow(
      'FileSource read timeout (8000ms) at offset=0 length=2097152 — file handle likely revoked by browser; user must re-pick the file');
    await vi.advanceTimersByTimeAsync(7_999);
    expect(revoked).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await firstSettled;
    const second = source.read(3_000_000, 10);
    const secondSettled = expect(second).rejects.toThrow('FileSource read timeout');
    await vi.advanceTimersByTimeAsync(8_000);
    await secondSettled;
    expect(revoked).toEqual([{ offset: 0, length: CHUNK_SIZE, reason: expect.stringContaining('re-pick the file') }]);
  });

  it.each([
    ['a revoked file carries the advice to pick it again',
      Object.assign(new Error('The requested file could not be read'), { name: 'NotReadableError' }),
      'file handle revoked by browser; user must re-pick the file (The requested file could not be read)', true],
    ['any other failure keeps its own message',
      new Error('Gagal membaca file /media/a.mkv: Input/output error'),
      'FileSource read failed at offset=0 length=2097152: Gagal membaca file /media/a.mkv: Input/output error', false],
  ])('%s', async (_name, error, message, reported) => {
    const file = fakeFile(5_000_000, { answer: () => error });
    const source = new FileSource(file, new LRUCache(520));
    const revoked = vi.fn();
    source.setOnRevoked(revoked);
    await expect(source.read(0, 10)).rejects.toThrow(message);
    expect(revoked).toHaveBeenCalledTimes(reported ? 1 : 0);
  });
});

describe('LRUCache', () => {
  it('evicts the least recently used entry, the earliest inserted among equal times', () => {
    const cache = new LRUCache(3 / 1_048_576);
    cache.set('s', 0, 1, new ArrayBuffer(1));
    cache.set('s', 1, 1, new ArrayBuffer(1));
    cache.set('s', 2, 1, new ArrayBuffer(1));
    vi.advanceTimersByTime(5);
    cache.get('s', 0, 1);
    cache.set('s', 3, 1, new ArrayBuffer(1));
    expect(cache.getCachedRanges('s').map((r) => r.offset)).toEqual([0, 2, 3]);
    cache.set('s', 4, 5, new ArrayBuffer(5));
    expect([cache.getEntryCount(), cache.getSize()]).toEqual([1, 5]);
  });

  it('keeps the entries of one source apart from a source whose key extends it', () => {
    const cache = new LRUCache(1);
    cache.set('file:a:1', 0, 4, new ArrayBuffer(4));
    cache.set('file:a:10', 0, 4, new ArrayBuffer(4));
    expect(cache.findOverlapping('file:a:1', 0, 10)).toHaveLength(1);
    expect(cache.msSinceDemandRead()).toBe(Number.POSITIVE_INFINITY);
  });
});
