import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { baseEntries, createFakeModule } from './fake_vexi_module';
import type { VexiModule } from './vexi_module';

type Loader = typeof import('./loader');

// Whether a worker shares memory with the page is tried for real in the host's tests.
const sharing = vi.hoisted(() => ({ works: false }));
vi.mock('./memory_sharing', () => ({ memorySharingWorks: async () => sharing.works }));

// The smallest valid WebAssembly module: magic and version.
const EMPTY_WASM = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]);

let loader: Loader;
let overridesSeen: Array<Record<string, unknown>>;
let failNext: boolean;

async function freshLoader(): Promise<Loader> {
  vi.resetModules();
  const fresh = await import('./loader');
  fresh.setWasmUrl('https://player.test/vendor/vexi-player/vexi.wasm');
  fresh.setModuleFactory(async (overrides) => {
    overridesSeen.push(overrides);
    if (failNext) {
      failNext = false;
      throw new Error('runtime refused');
    }
    const hook = overrides.instantiateWasm as undefined | ((imports: object, receive: (i: unknown, m: unknown) => void) => object);
    if (hook) {
      await new Promise<void>((resolve) => hook({}, () => resolve()));
    }
    return createFakeModule(baseEntries());
  });
  return fresh;
}

beforeEach(async () => {
  sharing.works = false;
  overridesSeen = [];
  failNext = false;
  loader = await freshLoader();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('engine module loader', () => {
  const bytes = { wasmBinary: EMPTY_WASM };

  it('loads the shared instance once for concurrent callers; isolated instances are new each time', async () => {
    const [a, b] = await Promise.all([loader.getSharedModule(bytes), loader.getSharedModule(bytes)]);
    expect(a).toBe(b);
    expect(await loader.getSharedModule(bytes)).toBe(a);
    const isolated = await loader.createIsolatedModule(bytes);
    expect(isolated).not.toBe(a);
    expect(await loader.createIsolatedModule(bytes)).not.toBe(isolated);
    expect(overridesSeen).toHaveLength(3);
    expect(overridesSeen[0].wasmBinary).toBe(EMPTY_WASM);
  });

  it('retries a failed load on the next call', async () => {
    failNext = true;
    await expect(loader.getSharedModule(bytes)).rejects.toThrow('runtime refused');
    await expect(loader.getSharedModule(bytes)).resolves.toBeTruthy();
  });

  it('discards the shared instance after the runtime aborts', async () => {
    const first = await loader.takeSharedModule(bytes);
    (overridesSeen[0].onAbort as (reason: string) => void)('unreachable');
    expect(loader.isSharedModuleInUse()).toBe(false);
    const second = await loader.takeSharedModule(bytes);
    expect(second).not.toBe(first);
    // The old holder's late release must not free the new holder's instance.
    loader.releaseSharedModule(first!);
    expect(loader.isSharedModuleInUse()).toBe(true);
  });

  it('hands the shared instance to one holder at a time', async () => {
    const [first, second] = await Promise.all([loader.takeSharedModule(bytes), loader.takeSharedModule(bytes)]);
    expect(first).toBeTruthy();
    expect(second).toBeNull();
    loader.releaseSharedModule(first!);
    expect(await loader.takeSharedModule(bytes)).toBe(first);
  });

  it('frees the in-use flag when the shared load fails', async () => {
    failNext = true;
    await expect(loader.takeSharedModule(bytes)).rejects.toThrow();
    expect(loader.isSharedModuleInUse()).toBe(false);
  });

  it('compiles the module file once per page and instantiates every instance from it', async () => {
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      return new Response(EMPTY_WASM, { headers: { 'Content-Type': 'application/wasm' } });
    });
    await loader.getSharedModule();
    await loader.createIsolatedModule();
    expect(fetched).toEqual(['https://player.test/vendor/vexi-player/vexi.wasm']);
    expect(overridesSeen.every((o) => typeof o.instantiateWasm === 'function')).toBe(true);
    const locate = overridesSeen[0].locateFile as (path: string) => string;
    expect(locate('vexi.wasm')).toBe('https://player.test/vendor/vexi-player/vexi.wasm');
    expect(locate('other.data')).toBe('https://player.test/vendor/vexi-player/other.data');
  });

  it('falls back from streaming to bytes, and to the runtime when compiling fails', async () => {
    const answers = [
      new Response(EMPTY_WASM, { headers: { 'Content-Type': 'text/plain' } }),
      new Response(EMPTY_WASM),
    ];
    vi.stubGlobal('fetch', async () => answers.shift() ?? new Response('gone', { status: 404 }));
    await loader.createIsolatedModule();
    expect(answers).toHaveLength(0);
    expect(typeof overridesSeen[0].instantiateWasm).toBe('function');

    loader = await freshLoader();
    overridesSeen = [];
    vi.stubGlobal('fetch', async () => new Response('gone', { status: 404 }));
    const module: VexiModule = await loader.createIsolatedModule();
    expect(module).toBeTruthy();
    expect(overridesSeen[0].instantiateWasm).toBeUndefined();
  });

  it('forwards non-blank runtime output to the debug log', async () => {
    const { setLogLevel, LogLevel } = await import('../log');
    const debug = vi.fn();
    vi.stubGlobal('__vexilog', { debug });
    setLogLevel(LogLevel.DEBUG);
    await loader.createIsolatedModule(bytes);
    (overridesSeen[0].print as (line: string) => void)('  ');
    (overridesSeen[0].printErr as (line: string) => void)('[VEXI-WASM] hello');
    setLogLevel(LogLevel.SILENT);
    expect(debug.mock.calls.filter((c) => c[0] === '[vexi:WASM]')).toEqual([['[vexi:WASM]', '[VEXI-WASM] hello']]);
  });
});

describe('engine build choice', () => {
  it.each([
    [{ crossOriginIsolated: true, SharedArrayBuffer }, 'threads'],
    [{ crossOriginIsolated: true }, 'single'],
    [{ crossOriginIsolated: false, SharedArrayBuffer }, 'single'],
    [{ SharedArrayBuffer }, 'single'],
  ])('%o runs the %s build', (scope, build) => {
    expect(loader.engineBuildFor(scope)).toBe(build);
  });

  const serving = (missing: string[] = []) => {
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      return missing.some((name) => url.endsWith(name))
        ? new Response('gone', { status: 404 })
        : new Response(EMPTY_WASM, { headers: { 'Content-Type': 'application/wasm' } });
    });
    return fetched;
  };

  it('loads the threaded files where the page can share memory, and the runtime gives its workers the same script', async () => {
    vi.stubGlobal('crossOriginIsolated', true);
    const fetched = serving();
    await loader.getSharedModule();
    expect(fetched).toEqual(['https://player.test/vendor/vexi-player/vexi-threads.wasm']);
    expect(overridesSeen[0].mainScriptUrlOrBlob).toBe('https://player.test/vendor/vexi-player/vexi-threads.js');
    const locate = overridesSeen[0].locateFile as (path: string) => string;
    expect(locate('vexi-threads.worker.js')).toBe('https://player.test/vendor/vexi-player/vexi-threads.worker.js');
    expect(locate('vexi-threads.wasm')).toBe('https://player.test/vendor/vexi-player/vexi-threads.wasm');
  });

  it('loads the threaded files on a page that is not isolated once a worker shared its memory', async () => {
    vi.stubGlobal('crossOriginIsolated', false);
    sharing.works = true;
    const fetched = serving();
    await loader.createIsolatedModule();
    expect(fetched).toEqual(['https://player.test/vendor/vexi-player/vexi-threads.wasm']);
    expect(overridesSeen[0].mainScriptUrlOrBlob).toBe('https://player.test/vendor/vexi-player/vexi-threads.js');
  });

  it('loads the single-thread files elsewhere, when the caller gives the bytes or asks for one thread', async () => {
    vi.stubGlobal('crossOriginIsolated', false);
    const fetched = serving();
    await loader.createIsolatedModule();
    expect(fetched).toEqual(['https://player.test/vendor/vexi-player/vexi.wasm']);
    expect(overridesSeen[0].mainScriptUrlOrBlob).toBeUndefined();
    vi.stubGlobal('crossOriginIsolated', true);
    await loader.createIsolatedModule({ wasmBinary: EMPTY_WASM });
    expect(fetched).toHaveLength(1);
    await loader.createIsolatedModule({ singleThread: true });
    expect(overridesSeen.at(-1)!.mainScriptUrlOrBlob).toBeUndefined();
    expect(fetched).toHaveLength(1);  // the single-thread module is compiled already
  });

  it('falls back to the single-thread build for good when the threaded one cannot load', async () => {
    vi.stubGlobal('crossOriginIsolated', true);
    const fetched = serving(['vexi-threads.wasm']);
    const module = await loader.takeSharedModule();
    expect(module).toBeTruthy();
    expect(fetched.filter((url) => url.endsWith('vexi-threads.wasm')).length).toBeGreaterThan(0);
    expect(fetched.at(-1)).toBe('https://player.test/vendor/vexi-player/vexi.wasm');
    expect(overridesSeen.at(-1)!.mainScriptUrlOrBlob).toBeUndefined();
    expect(await loader.getSharedModule()).toBe(module);
    const before = fetched.length;
    await loader.createIsolatedModule();
    expect(fetched.slice(before)).toEqual([]);  // the single-thread module is compiled already
    expect(overridesSeen.at(-1)!.mainScriptUrlOrBlob).toBeUndefined();
  });

  it('takes a module compiled elsewhere ahead of the load; a failed one leaves the load to compile it itself', async () => {
    vi.stubGlobal('crossOriginIsolated', true);
    const fetched = serving();
    const asked: string[] = [];
    const compiled = await WebAssembly.compile(EMPTY_WASM);
    await loader.precompileModule({ singleThread: true }, async (url) => { asked.push(url); return compiled; });
    // Asked once for the single-thread file, whatever the page could run; a second call finds it.
    await loader.precompileModule({ singleThread: true }, async (url) => { asked.push(url); return compiled; });
    expect(asked).toEqual(['https://player.test/vendor/vexi-player/vexi.wasm']);
    const received: unknown[] = [];
    loader.setModuleFactory(async (overrides) => {
      const hook = overrides.instantiateWasm as (imports: object, receive: (i: unknown, m: unknown) => void) => object;
      await new Promise<void>((resolve) => hook({}, (_instance, module) => { received.push(module); resolve(); }));
      return createFakeModule(baseEntries());
    });
    await loader.createIsolatedModule({ singleThread: true });
    expect(received).toEqual([compiled]);
    expect(fetched).toEqual([]);

    loader = await freshLoader();
    const failed = serving();
    await expect(loader.precompileModule({ singleThread: true }, async () => { throw new Error('no worker'); })).rejects.toThrow('no worker');
    await loader.createIsolatedModule({ singleThread: true });
    expect(failed).toEqual(['https://player.test/vendor/vexi-player/vexi.wasm']);
  });
});
