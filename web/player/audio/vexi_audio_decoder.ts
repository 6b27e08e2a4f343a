// The component's audio decoder: every audio codec is decoded in the engine
// through a SoftwareAudioDecoder, rebuilt when it breaks before producing any
// sound (a bad start, not a bad stream).
import { createLogger } from '../log';
import type { BatchPacket, WasmBindings } from '../wasm/wasm_bindings';
import type { PcmBlock } from './pcm_block';
import { SoftwareAudioDecoder, type AudioStreamTrack } from './software_audio_decoder';

const log = createLogger('VexiAudioDecoder');

export const MAX_SW_REVERTS = 2;

interface PendingChunk {
  data: Uint8Array;
  timestamp: number;
  keyframe: boolean;
}

export class VexiAudioDecoder {
  swDecoder: SoftwareAudioDecoder | null = null;
  bindings: WasmBindings | null = null;
  useSoftware = true;
  isConfigured = false;
  currentTrack: AudioStreamTrack | null = null;
  currentExtradata: Uint8Array | null = null;
  pendingPCM: PcmBlock[] = [];
  pendingChunks: PendingChunk[] = [];
  swFramesProduced = 0;
  swRevertAttempts = 0;
  _downmix = true;
  _failFast = false;
  private onPCM: ((block: PcmBlock) => void) | null = null;
  private onError: ((error: unknown) => void) | null = null;
  private onBroken: (() => void) | null = null;

  get configured(): boolean { return this.isConfigured; }
  get usesSoftware(): boolean { return this.useSoftware; }
  get queueSize(): number { return 0; }

  getStats(): { decoderType: string; queueSize: number } {
    return { decoderType: 'Software (FFmpeg)', queueSize: this.queueSize };
  }

  setBindings(bindings: WasmBindings | null): void {
    this.bindings = bindings;
  }

  configure(track: AudioStreamTrack, extradata?: Uint8Array | null): boolean {
    this.currentTrack = track;
    this.currentExtradata = extradata ?? track.extradata ?? null;
    log.info(`Forcing software decoding for codec: ${track.codec ?? 'unknown'}`);
    return this.startSoftwareDecoder();
  }

  private startSoftwareDecoder(): boolean {
    if (!this.currentTrack || !this.bindings) {
      log.error('Cannot switch to software decoder: bindings not available');
      return false;
    }
    this.swDecoder?.close();
    this.swDecoder = null;
    this.isConfigured = false;
    const decoder = new SoftwareAudioDecoder(this.bindings);
    decoder.setDownmix(this._downmix);
    decoder.setFailFast(this._failFast);
    decoder.setOnData((block) => {
      this.swFramesProduced += block.numberOfFrames;
      if (this.onPCM) this.onPCM(block);
      else this.pendingPCM.push(block);
    });
    decoder.setOnError((error) => this.onError?.(error));
    decoder.setOnBroken(() => this.handleBroken());
    if (!decoder.configure({ ...this.currentTrack, extradata: this.currentExtradata })) return false;
    this.swDecoder = decoder;
    this.useSoftware = true;
    this.isConfigured = true;
    const waiting = this.pendingChunks;
    this.pendingChunks = [];
    for (const chunk of waiting) decoder.decode(chunk.data, chunk.timestamp, chunk.keyframe);
    return true;
  }

  private handleBroken(): void {
    if (this.swFramesProduced === 0 && !this._failFast && this.swRevertAttempts < MAX_SW_REVERTS) {
      this.swRevertAttempts++;
      log.warn(`Audio decoder broke before producing sound; rebuilding (attempt ${this.swRevertAttempts} of ${MAX_SW_REVERTS})`);
      this.startSoftwareDecoder();
    }
    this.onBroken?.();
  }

  decode(data: Uint8Array, timestamp: number, keyframe: boolean): void {
    if (!this.isConfigured || !this.swDecoder) {
      this.pendingChunks.push({ data, timestamp, keyframe });
      return;
    }
    this.swDecoder.decode(data, timestamp, keyframe);
  }

  canBatch(): boolean {
    return this.isConfigured && this.useSoftware && !!this.bindings?.supportsAudioBatch();
  }

  decodeBatch(packets: BatchPacket[]): number {
    if (!this.isConfigured || !this.swDecoder || this.swDecoder.isDisabled()) return 0;
    return this.swDecoder.decodeBatch(packets);
  }

  async flush(): Promise<void> {
    this.swDecoder?.flush();
  }

  drain(): void {
    this.swDecoder?.drain();
  }

  reset(): void {
    this.swDecoder?.reset();
    this.pendingPCM = [];
    this.pendingChunks = [];
  }

  close(): void {
    this.swDecoder?.close();
    this.swDecoder = null;
    this.isConfigured = false;
    this.currentTrack = null;
    this.currentExtradata = null;
    this.pendingPCM = [];
    this.pendingChunks = [];
    this.onPCM = null;
    this.onError = null;
    this.onBroken = null;
  }

  setDownmix(on: boolean): void {
    this._downmix = on;
    this.swDecoder?.setDownmix(on);
  }

  setFailFast(on: boolean): void {
    this._failFast = on;
    this.swDecoder?.setFailFast(on);
  }

  /** Sets the block callback and hands over, in order, the blocks made before it was set. */
  setOnPCM(callback: ((block: PcmBlock) => void) | null): void {
    this.onPCM = callback;
    if (!callback) return;
    const waiting = this.pendingPCM;
    this.pendingPCM = [];
    for (const block of waiting) callback(block);
  }

  setOnError(callback: ((error: unknown) => void) | null): void { this.onError = callback; }
  setOnBroken(callback: (() => void) | null): void { this.onBroken = callback; }
}
