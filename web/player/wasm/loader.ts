// Loads the engine module. The page compiles the module file once and
// instantiates it per use, each instance with its own memory: one shared
// instance (handed to one demuxer at a time through its in-use flag) and
// isolated instances for every further player.
//
// Two builds ship side by side: `vexi.wasm` on one thread, and `vexi-threads.wasm`, which decodes
// video on a pool of workers over shared memory. The threaded one is taken where the page can
// share memory: cross-origin isolated with SharedArrayBuffer, or, where the host grants shared
// memory without isolation, once a worker was seen writing into it. A threaded load that fails
// falls back to the single-thread build for the rest of the page's life.
import { createLogger } from '../log';
import type { VexiModule, VexiModuleFactory } from './vexi_module';
import { messageOf } from '../message_of';
import { memorySharingWorks } from './memory_sharing';

const log = createLogger('FFmpegLoader');
const runtimeLog = createLogger('WASM');

/** The engine's JavaScript runtime, published beside the module file. */
export const GLUE_FILE = 'vexi.js';
const MODULE_FILE = 'vexi.wasm';
const DEFAULT_SCRIPT = 'element.slim.global.js';
/** The threaded build's files, beside the single-thread ones. */
const THREADS_GLUE_FILE = 'vexi-threads.js';
const THREADS_MODULE_FILE = 'vexi-threads.wasm';

export type EngineBuild = 'single' | 'threads';

interface SharingScope {
  crossOriginIsolated?: boolean;
  SharedArrayBuffer?: unknown;
}

/** The build this scope can run: threads need cross-origin isolation and shared memory. */
export function engineBuildFor(scope: SharingScope = globalThis as SharingScope): EngineBuild {
  return scope.crossOriginIsolated === true && typeof scope.SharedArrayBuffer === 'function' ? 'threads' : 'single';
}

export interface LoadOptions {
  /** The module's bytes when the caller already has them; nothing is fetched then. */
  wasmBinary?: ArrayBuffer | Uint8Array;
  /** Loads the single-thread build wherever the page could run the threaded one. */
  singleThread?: boolean;
}

let configuredUrl: string | null = null;
let factoryOverride: VexiModuleFactory | null = null;
const factoryByGlue = new Map<string, Promise<VexiModuleFactory>>();
let threadsFailed = false;
const compiledByUrl = new Map<string, Promise<WebAssembly.Module>>();

let shared: VexiModule | null = null;
let sharedLoading: Promise<VexiModule> | null = null;
let sharedInUse = false;
let sharedWarmUp: Promise<void> | null = null;


/** The element's `wasmurl`; a blank value clears it. */
export function setWasmUrl(url: string | null | undefined): void {
  const trimmed = (url ?? '').trim();
  configuredUrl = trimmed === '' ? null : trimmed;
}

/** Uses this factory instead of importing the runtime script (the page may bundle it). */
export function setModuleFactory(factory: VexiModuleFactory | null): void {
  factoryOverride = factory;
}

function componentScriptAddress(): string {
  const doc = (globalThis as { document?: Document }).document;
  const current = doc?.currentScript as HTMLScriptElement | null | undefined;
  if (current?.src) return current.src;
  return new URL(DEFAULT_SCRIPT, doc?.baseURI ?? globalThis.location?.href).href;
}

/** Where the module file lives: `wasmurl` when set, else beside the component's script. */
export function wasmModuleUrl(): string {
  const base = (globalThis as { document?: Document }).document?.baseURI ?? globalThis.location?.href;
  if (configuredUrl) return base ? new URL(configuredUrl, base).href : new URL(configuredUrl).href;
  return new URL(MODULE_FILE, componentScriptAddress()).href;
}

/** The build the next load uses: the bytes a caller gives are the single-thread build's. */
async function buildToLoad(options: LoadOptions): Promise<EngineBuild> {
  if (options.wasmBinary || options.singleThread || threadsFailed) return 'single';
  if (engineBuildFor() === 'threads') return 'threads';
  return (await memorySharingWorks()) ? 'threads' : 'single';
}

/** The module file and its runtime script of a build. */
function buildFiles(build: EngineBuild): { moduleUrl: string; glueUrl: string } {
  const url = wasmModuleUrl();
  if (build === 'single') return { moduleUrl: url, glueUrl: new URL(GLUE_FILE, url).href };
  return { moduleUrl: new URL(THREADS_MODULE_FILE, url).href, glueUrl: new URL(THREADS_GLUE_FILE, url).href };
}

function loadFactory(glueUrl: string): Promise<VexiModuleFactory> {
  if (factoryOverride) return Promise.resolve(factoryOverride);
  let loading = factoryByGlue.get(glueUrl);
  if (!loading) {
    loading = import(/* @vite-ignore */ glueUrl).then((glue: { default?: VexiModuleFactory; createVexiModule?: VexiModuleFactory }) => {
      const factory = glue.default ?? glue.createVexiModule;
      if (typeof factory !== 'function') throw new Error(`${glueUrl} does not export createVexiModule`);
      return factory;
    });
    factoryByGlue.set(glueUrl, loading);
    loading.catch(() => factoryByGlue.delete(glueUrl));
  }
  return loading;
}

async function compileFromBytes(url: string): Promise<WebAssembly.Module> {
  const response = await fetch(url, { credentials: 'same-origin' });
  if (!response.ok) throw new Error(`Failed to fetch ${url}: HTTP ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

async function compileModule(url: string): Promise<WebAssembly.Module> {
  try {
    return await WebAssembly.compileStreaming(fetch(url, { credentials: 'same-origin' }));
  } catch (error) {
    log.warn(`wasm streaming compile failed (${messageOf(error)}); retrying via ArrayBuffer`);
    return compileFromBytes(url);
  }
}

/** The compiled module for this page; a failed compile is not kept, so the next load retries. */
function compiledModule(url: string, compile: (url: string) => Promise<WebAssembly.Module> = compileModule): Promise<WebAssembly.Module> {
  let compiling = compiledByUrl.get(url);
  if (!compiling) {
    compiling = compile(url);
    compiledByUrl.set(url, compiling);
    compiling.catch(() => compiledByUrl.delete(url));
  }
  return compiling;
}

/**
 * Gets the module of the build `options` select ready for its next load: compiled by `compile`
 * (in a worker, so that neither the module file's fetch nor its compile holds the page's thread)
 * unless the page has it or compiles it already, and its runtime script imported. A failed
 * compile is not kept: the next load compiles the module on the page as before.
 */
export async function precompileModule(options: LoadOptions, compile: (url: string) => Promise<WebAssembly.Module>): Promise<void> {
  const { moduleUrl, glueUrl } = buildFiles(await buildToLoad(options));
  await Promise.all([compiledModule(moduleUrl, compile), loadFactory(glueUrl)]);
}

type InstantiateHook = (imports: WebAssembly.Imports,
  receive: (instance: WebAssembly.Instance, module: WebAssembly.Module) => void) => object;

async function instantiate(options: LoadOptions, onAbort: (reason: unknown) => void): Promise<VexiModule> {
  const build = await buildToLoad(options);
  if (build === 'single') return instantiateBuild('single', options, onAbort);
  try {
    return await instantiateBuild('threads', options, onAbort);
  } catch (error) {
    threadsFailed = true;
    log.warn(`Threaded engine failed to load (${messageOf(error)}); using the single-thread engine`);
    return instantiateBuild('single', options, onAbort);
  }
}

async function instantiateBuild(build: EngineBuild, options: LoadOptions,
  onAbort: (reason: unknown) => void): Promise<VexiModule> {
  const { moduleUrl: url, glueUrl } = buildFiles(build);
  const factory = await loadFactory(glueUrl);
  const folder = new URL('.', url).href;
  const forward = (line: string) => { if (line.trim() !== '') runtimeLog.debug(line); };
  // A threaded load that fails before its instance exists ends in the fallback, not in an abort
  // of the instance being loaded.
  let loaded = build === 'single';
  const overrides: Record<string, unknown> = {
    locateFile: (path: string) => (path.endsWith('.wasm') ? url : new URL(path, folder).href),
    print: forward,
    printErr: forward,
    onAbort: (reason: unknown) => { if (loaded) onAbort(reason); },
  };
  // The threaded runtime's workers load the same runtime script.
  if (build === 'threads') overrides.mainScriptUrlOrBlob = glueUrl;
  let failInstantiation: (error: unknown) => void = () => {};
  const instantiationFailed = new Promise<never>((_, reject) => { failInstantiation = reject; });

  if (options.wasmBinary) {
    overrides.wasmBinary = options.wasmBinary;
  } else {
    const compiled = await compiledModule(url).catch((error) => {
      if (build === 'threads') throw error;
      log.warn(`Shared WASM compile failed (${messageOf(error)}); falling back to the loader's own fetch`);
      return null;
    });
    if (compiled) {
      const hook: InstantiateHook = (imports, receive) => {
        WebAssembly.instantiate(compiled, imports).then(
          (instance) => receive(instance, compiled),
          (error) => {
            log.error('Failed to instantiate the shared WASM module', error);
            failInstantiation(error);
          });
        return {};
      };
      overrides.instantiateWasm = hook;
    }
  }
  const module = await Promise.race([factory(overrides), instantiationFailed]);
  loaded = true;
  if (!module.FS) log.error('FS is MISSING from module!');
  log.debug(`Engine build: ${build}`);
  return module;
}

/**
 * Forgets the shared instance once it stopped (a trap or an abort): its memory may be corrupt, so
 * the next load starts a fresh one. A player still holding it keeps its reference until it closes.
 */
function discardSharedIfStopped(): void {
  const fault = shared?.vexiFault?.();
  if (!fault) return;
  log.warn(`WASM instance stopped — discarding the shared module: ${fault}`);
  shared = null;
  sharedLoading = null;
  sharedInUse = false;
}

/** The one shared instance, loaded once; concurrent callers share the load. */
export function getSharedModule(options: LoadOptions = {}): Promise<VexiModule> {
  discardSharedIfStopped();
  if (shared) return Promise.resolve(shared);
  if (!sharedLoading) {
    log.info('Loading WASM module...');
    const loading: Promise<VexiModule> = instantiate(options, (reason) => {
      if (sharedLoading !== loading) return;
      log.warn(`WASM aborted — discarding dead cached module: ${messageOf(reason)}`);
      shared = null;
      sharedLoading = null;
      sharedInUse = false;
    }).then(
      (module) => {
        if (sharedLoading === loading) shared = module;
        log.info('WASM module loaded successfully');
        return module;
      },
      (error) => {
        log.error('Failed to load WASM module', error);
        if (sharedLoading === loading) sharedLoading = null;
        throw error;
      });
    sharedLoading = loading;
  }
  return sharedLoading;
}

/** A new instance on every call, with its own memory. */
export async function createIsolatedModule(options: LoadOptions = {}): Promise<VexiModule> {
  log.info('Loading NEW WASM module instance (isolated)...');
  const module = await instantiate(options, (reason) => {
    log.warn(`WASM aborted in an isolated instance: ${messageOf(reason)}`);
  });
  log.info('NEW WASM module instance loaded');
  return module;
}

/**
 * The shared instance with its in-use flag taken, or null when another player
 * holds it. The flag is taken before loading, so two players opening at once
 * never both get it.
 */
export async function takeSharedModule(options: LoadOptions = {}): Promise<VexiModule | null> {
  if (sharedWarmUp) await sharedWarmUp;
  discardSharedIfStopped();
  if (sharedInUse) return null;
  sharedInUse = true;
  try {
    return await getSharedModule(options);
  } catch (error) {
    sharedInUse = false;
    throw error;
  }
}

/**
 * Runs `warm` once per page on the shared instance while no player holds it; a player taking the
 * instance meanwhile waits for it to end. A failed warm-up is logged and changes nothing else.
 */
export function warmSharedModule(warm: (module: VexiModule) => Promise<unknown>): Promise<void> {
  if (!sharedWarmUp) {
    sharedWarmUp = (async () => {
      if (sharedInUse) return;
      sharedInUse = true;
      try {
        await warm(await getSharedModule());
      } catch (error) {
        log.warn(`Engine warm-up failed: ${messageOf(error)}`);
      } finally {
        sharedInUse = false;
      }
    })();
  }
  return sharedWarmUp;
}

/** Marks the shared instance free for the next player; a stale instance is ignored. */
export function releaseSharedModule(module?: VexiModule): void {
  if (module && module !== shared) return;
  sharedInUse = false;
}

export function isSharedModuleInUse(): boolean {
  return sharedInUse;
}
