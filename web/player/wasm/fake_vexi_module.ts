// A stand-in for the engine module in unit tests: a heap with a bump
// allocator that tracks live allocations, suspending calls that await entry
// points returning promises, and the read path of the real glue.
import type { EntryPoint, VexiModule } from './vexi_module';

type FakeEntry = (...args: number[]) => number | Promise<number>;

export interface FakeModule extends VexiModule {
  live: Map<number, number>;
  calls: string[];
  /** What the glue's js_read_async does: park a read and ask the page for it. */
  readThroughPage(dest: number, offset: number, size: number): Promise<number>;
  writeText(ptr: number, text: string): number;
}

export function createFakeModule(entries: Record<string, FakeEntry>, heapSize = 32 * 1024 * 1024): FakeModule {
  let next = 16;
  const module = {
    HEAPU8: new Uint8Array(heapSize),
    live: new Map<number, number>(),
    calls: [] as string[],
    pendingRead: null,
    onReadRequest: null,
    onProbeMode: null,
    FS: {},
    _malloc(size: number): number {
      const ptr = (next + 7) & ~7;
      if (ptr + size > heapSize) return 0;
      next = ptr + size;
      module.live.set(ptr, size);
      return ptr;
    },
    _free(ptr: number): void {
      if (!module.live.delete(ptr)) throw new Error(`free of unknown pointer ${ptr}`);
    },
    vexiCallSuspending(name: string, args: number[]): Promise<number> {
      const fn = (module as unknown as Record<string, FakeEntry>)[`_${name}`];
      return Promise.resolve(fn(...args));
    },
    UTF8ToString(ptr: number): string {
      const end = module.HEAPU8.indexOf(0, ptr);
      return new TextDecoder().decode(module.HEAPU8.subarray(ptr, end));
    },
    readThroughPage(dest: number, offset: number, size: number): Promise<number> {
      return new Promise<number>((resolve) => {
        if (!module.onReadRequest) { resolve(-1); return; }
        module.pendingRead = { dest, size, resolve };
        module.onReadRequest(BigInt(offset), size);
      });
    },
    writeText(ptr: number, text: string): number {
      const bytes = new TextEncoder().encode(text);
      module.HEAPU8.set(bytes, ptr);
      module.HEAPU8[ptr + bytes.length] = 0;
      return bytes.length;
    },
  } as unknown as FakeModule;
  for (const [name, fn] of Object.entries(entries)) {
    (module as unknown as Record<string, EntryPoint>)[`_vexi_${name}`] = ((...args: number[]) => {
      module.calls.push(name);
      return fn(...args);
    }) as EntryPoint;
  }
  return module;
}

/** The entry points every context needs, answering like an empty engine. */
export function baseEntries(): Record<string, FakeEntry> {
  let nextContext = 1000;
  return {
    create: () => nextContext++,
    destroy: () => 0,
    set_file_size: () => 0,
    set_log_level: () => 0,
    enable_audio_downmix: () => 0,
  };
}
