// The only face of a media source the engine bindings see: its size (asked
// once and kept) and reads as byte views. Seeks and probe-mode notices of the
// engine have nothing to act on here and are not offered.
import type { EngineDataSource } from '../wasm/wasm_bindings';

export interface MediaSource {
  getSize(): Promise<number> | number;
  read(offset: number, length: number): Promise<ArrayBuffer | ArrayBufferView> | ArrayBuffer | ArrayBufferView;
  /** The bytes at once where the source holds them, else null. */
  readNow?(offset: number, length: number): Uint8Array | null;
  getKey?(): string;
}

export class SourceDataAdapter implements EngineDataSource {
  private size = 0;

  constructor(readonly source: MediaSource) {}

  async getSize(): Promise<number> {
    // Asked again while the kept answer is 0: a source may learn its size late.
    if (this.size === 0) this.size = Number(await this.source.getSize());
    return this.size;
  }

  readNow(offset: number, length: number): Uint8Array | null {
    return this.source.readNow?.(offset, length) ?? null;
  }

  async read(offset: number, length: number): Promise<Uint8Array> {
    const data = await this.source.read(offset, length);
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  }
}
