// The shape of one engine module instance as the page script uses it: what
// `createVexiModule` resolves to (docs/engine.md), plus the two hooks the page
// installs for the engine's read path.

/** A read the engine is suspended on; one slot per instance. */
export interface PendingRead {
  dest: number;
  size: number;
  resolve(count: number): void;
}

export type EntryPoint = (...args: number[]) => number;

export interface VexiModule {
  HEAPU8: Uint8Array;
  _malloc(size: number): number;
  _free(ptr: number): void;
  /**
   * Runs an entry point that may suspend (`name` without the underscore) and
   * resolves to its result; rejects without starting when another suspending
   * call is parked in this instance.
   */
  vexiCallSuspending(name: string, args: number[]): Promise<number>;
  vexiIsSuspended?(): boolean;
  /** Why the instance stopped (a trap or an abort); null while it runs. */
  vexiFault?(): string | null;
  /** Stops the instance after a trap in a directly called entry point. */
  vexiTrapped?(error: unknown): void;
  UTF8ToString(ptr: number, maxBytesToRead?: number): string;
  FS?: unknown;
  /** Installed by the page: the engine asks for `size` bytes at `offset`. */
  onReadRequest?: ((offset: bigint | number, size: number) => void) | null;
  /** Installed by the page: the engine raises/lowers probe mode around index scans. */
  onProbeMode?: ((flag: number) => void) | null;
  /** Installed by the page: the thumbnail family holds a new packet (size, times in seconds). */
  onThumbnailPacket?: ((size: number, pts: number, dts: number) => void) | null;
  /** Set by the glue while the engine waits for a read. */
  pendingRead?: PendingRead | null;
  [entryPoint: `_vexi_${string}`]: EntryPoint | undefined;
}

export type VexiModuleFactory = (overrides: Record<string, unknown>) => Promise<VexiModule>;
