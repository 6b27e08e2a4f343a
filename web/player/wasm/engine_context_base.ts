// What every engine context of the page has in common: the module instance, the read path that
// answers the engine's reads from a data source, and the wrapper of calls that may suspend.
//
// Calls that may suspend go through the module's `vexiCallSuspending` and are counted in
// `inFlight`; only one of them may be suspended per module instance, whichever context made it,
// and a second one is refused before it starts. Every other entry point is called directly
// (`module._vexi_...`), never through `ccall`, which breaks a suspended call of the same instance.
import { createLogger } from '../log';
import { readFixedText } from './engine_records';
import type { EntryPoint, VexiModule } from './vexi_module';
import { messageOf } from '../message_of';

const log = createLogger('Bindings');

export interface EngineDataSource {
  getSize(): Promise<number> | number;
  read(offset: number, length: number): Promise<ArrayBuffer | ArrayBufferView> | ArrayBuffer | ArrayBufferView;
  /** The bytes at once where the source holds them (a cached chunk), else null: the read goes to `read`. */
  readNow?(offset: number, length: number): Uint8Array | null;
  setProbeMode?(flag: number): void;
}

/** The suspending call currently parked in each module instance. */
const suspendedCallOf = new WeakMap<VexiModule, string>();

export function suspendedCallIn(module: VexiModule): string | undefined {
  return suspendedCallOf.get(module);
}

function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  throw new Error('Data source read returned no bytes');
}


export abstract class EngineContextBase {
  dataSource: EngineDataSource | null = null;
  lastError: string | null = null;
  inFlight = 0;
  teardownPending = false;
  onTornDown: (() => void) | null = null;

  private readonly entries = new Map<string, EntryPoint>();

  constructor(readonly module: VexiModule) {}

  /** Frees the context once no call of it is suspended any more. */
  protected abstract teardown(): void;

  setDataSource(source: EngineDataSource | null): void {
    this.dataSource = source;
  }

  /** A directly called entry point; a trap in it stops the instance, whose memory may be corrupt. */
  protected entry(name: string): EntryPoint {
    let call = this.entries.get(name);
    if (call) return call;
    const fn = this.module[`_vexi_${name}`];
    if (typeof fn !== 'function') throw new Error(`Engine entry point vexi_${name} is missing from the module`);
    const module = this.module;
    call = (...args: number[]) => {
      try {
        return fn(...args);
      } catch (error) {
        if (error instanceof WebAssembly.RuntimeError) module.vexiTrapped?.(error);
        throw error;
      }
    };
    this.entries.set(name, call);
    return call;
  }

  protected has(name: string): boolean {
    return typeof this.module[`_vexi_${name}`] === 'function';
  }

  /** Module memory; pointers are unsigned (memory may grow past 2 GiB). 0 = failed. */
  protected alloc(size: number): number {
    return this.module._malloc(size) >>> 0;
  }

  protected get heap(): Uint8Array {
    // Re-read on every use: the view is replaced whenever the memory grows.
    return this.module.HEAPU8;
  }

  /** Runs `body` with a temporary allocation of `size` bytes (zeroed); null when it fails. */
  protected withAllocation<T>(size: number, body: (ptr: number) => T): T | null {
    const ptr = this.alloc(size);
    if (!ptr) return null;
    try {
      this.heap.fill(0, ptr, ptr + size);
      return body(ptr);
    } finally {
      this.module._free(ptr);
    }
  }

  protected readText(call: (buffer: number, size: number) => number, size: number): string {
    return this.withAllocation(size, (buffer) => {
      const length = call(buffer, size);
      return length > 0 ? readFixedText(this.heap, buffer, Math.min(length, size)) : '';
    }) ?? '';
  }

  /**
   * Runs one suspending call, counted in `inFlight` until `finish` has read its result: refused
   * while another suspending call is parked in this module instance; a deferred teardown runs
   * once the last call has settled. A call that did not suspend costs one resolved promise.
   */
  protected suspending(name: string, args: number[]): Promise<number>;
  protected suspending<T>(name: string, args: number[], finish: (result: number) => T): Promise<T>;
  protected suspending<T>(name: string, args: number[], finish?: (result: number) => T): Promise<T | number> {
    const parked = suspendedCallOf.get(this.module) ?? (this.module.vexiIsSuspended?.() ? 'another call' : undefined);
    if (parked) {
      return Promise.reject(new Error(`Engine call ${name} refused: ${parked} is still suspended in this engine instance`));
    }
    suspendedCallOf.set(this.module, name);
    this.installReadHandlers();
    this.inFlight++;
    const settle = () => {
      this.inFlight--;
      suspendedCallOf.delete(this.module);
      if (this.inFlight === 0 && this.teardownPending) this.teardown();
    };
    let running: Promise<number>;
    try {
      running = this.module.vexiCallSuspending(name, args);
    } catch (error) {
      running = Promise.reject(error);
    }
    return running.then((value) => {
      try {
        return finish ? finish(Number(value)) : Number(value);
      } finally {
        settle();
      }
    }, (error: unknown) => {
      settle();
      throw error;
    });
  }

  // ---- read path ------------------------------------------------------

  /** Makes this context the one whose source answers the instance's reads. */
  protected installReadHandlers(): void {
    this.module.onReadRequest = this.readRequestHandler;
    this.module.onProbeMode = this.probeModeHandler;
  }

  private readonly readRequestHandler = (offset: bigint | number, size: number): void => {
    // Answered before the handler returns, the engine goes on without suspending (no unwinding
    // and rewinding of its stack, no promise).
    const now = this.readAtOnce(offset, size);
    if (now) this.fulfillRead(now);
    else void this.handleReadRequest(offset, size);
  };

  private readAtOnce(offset: bigint | number, size: number): Uint8Array | null {
    const position = Number(offset);
    if (!this.dataSource?.readNow || !(position <= Number.MAX_SAFE_INTEGER)) return null;
    try {
      return this.dataSource.readNow(position, size);
    } catch (error) {
      log.debug(`Read at once failed, reading through the source: ${messageOf(error)}`);
      return null;
    }
  }

  private readonly probeModeHandler = (flag: number): void => {
    this.dataSource?.setProbeMode?.(flag);
  };

  /** Removes the read handlers unless a read is still waiting for its answer. */
  protected removeReadHandlers(): void {
    if (this.module.pendingRead == null) {
      this.module.onReadRequest = null;
      this.module.onProbeMode = null;
    }
  }

  private async handleReadRequest(offset: bigint | number, size: number): Promise<void> {
    const source = this.dataSource;
    if (!source) {
      log.error('No data source set for read request');
      this.fulfillRead(null);
      return;
    }
    const position = Number(offset);
    if (position > Number.MAX_SAFE_INTEGER) {
      log.warn(`Read offset ${offset} exceeds MAX_SAFE_INTEGER, precision may be lost`);
    }
    let bytes: Uint8Array | null = null;
    try {
      bytes = toBytes(await source.read(position, size));
    } catch (error) {
      this.lastError = messageOf(error);
      log.error('Read request failed', error);
    }
    this.fulfillRead(bytes);
  }

  /** Hands the bytes (never more than asked) to the suspended read, or fails it. */
  private fulfillRead(bytes: Uint8Array | null): void {
    const pending = this.module.pendingRead;
    if (!pending) {
      log.warn('No pending read to fulfill');
      return;
    }
    // Clear the slot first: resuming may issue the next read at once.
    this.module.pendingRead = null;
    let count = -1;
    if (bytes) {
      count = Math.min(bytes.length, Math.max(0, pending.size));
      this.heap.set(bytes.subarray(0, count), pending.dest);
    }
    pending.resolve(count);
  }
}
