// Decodes one audio stream in the engine and hands out float planar blocks.
// Consecutive send failures up to a limit mark the decoder broken, so the
// controller can re-align the audio source instead of feeding it forever.
import { createLogger } from '../log';
import type { BatchPacket, WasmBindings } from '../wasm/wasm_bindings';
import type { PcmBlock } from './pcm_block';
import { PcmBlockShaper } from './pcm_block_shaper';

const log = createLogger('SoftwareAudioDecoder');

const FAILURE_LIMIT = 50;
const FAIL_FAST_LIMIT = 1;

export interface AudioStreamTrack {
  id: number;
  codec?: string;
  extradata?: Uint8Array | null;
}

export class SoftwareAudioDecoder {
  trackIndex = -1;
  isConfigured = false;
  _downmix = true;
  consecutiveFailures = 0;
  isBroken = false;
  maxConsecutiveFailures = FAILURE_LIMIT;
  private readonly shaper = new PcmBlockShaper((block) => this.onData?.(block));
  private onData: ((block: PcmBlock) => void) | null = null;
  private onError: ((error: unknown) => void) | null = null;
  private onBroken: (() => void) | null = null;

  constructor(readonly bindings: WasmBindings) {}

  get coalesceTarget(): number { return this.shaper.coalesceTarget; }
  get splitTarget(): number { return this.shaper.splitTarget; }
  get pending(): readonly PcmBlock[] { return this.shaper.pending; }
  get pendingSamples(): number { return this.shaper.pendingSamples; }
  get configured(): boolean { return this.isConfigured; }

  configure(track: AudioStreamTrack): boolean {
    const result = this.bindings.enableDecoder(track.id, track.extradata ?? null);
    if (result !== 0) {
      log.error(`Failed to enable software decoder for stream ${track.id}: ${result}`);
      return false;
    }
    this.bindings.enableAudioDownmix(this._downmix);
    this.trackIndex = track.id;
    this.isConfigured = true;
    this.isBroken = false;
    this.consecutiveFailures = 0;
    return true;
  }

  decode(data: Uint8Array, time: number, keyframe: boolean): void {
    if (!this.isConfigured || this.isBroken) return;
    const result = this.bindings.sendPacket(this.trackIndex, data, time, time, keyframe);
    if (result < 0) {
      if (this.consecutiveFailures === 0) log.warn(`sendPacket failed: ${result}`);
      this.countFailure('sendPacket', result);
      return;
    }
    this.consecutiveFailures = 0;
    try {
      while (this.bindings.receiveFrame(this.trackIndex) === 0) {
        this.shaper.push(this.frameBlock(time));
      }
    } catch (error) {
      log.error('PCM frame extraction failed', error);
      this.onError?.(error);
    }
  }

  /** Decodes the packets in one engine call; answers how many were consumed. */
  decodeBatch(packets: BatchPacket[]): number {
    if (!this.isConfigured || this.isBroken || packets.length === 0) return 0;
    const result = this.bindings.decodeAudioBatch(this.trackIndex, packets);
    if (result < 0) {
      this.countFailure('batch', result);
      return 0;
    }
    this.consecutiveFailures = 0;
    try {
      const block = this.batchBlock();
      if (block) this.shaper.push(block);
    } catch (error) {
      log.error('Batched PCM extraction failed', error);
      this.onError?.(error);
    }
    return Math.min(result, packets.length);
  }

  /** End of the stream: the samples the engine decoder still holds, then what is pending. */
  drain(): void {
    if (!this.isConfigured || this.isBroken) return;
    try {
      if (this.bindings.drainDecoder(this.trackIndex) >= 0) {
        while (this.bindings.receiveFrame(this.trackIndex) === 0) {
          this.shaper.push(this.frameBlock(this.bindings.getFramePts(this.trackIndex)));
        }
      }
    } catch (error) {
      log.error('PCM frame extraction failed', error);
      this.onError?.(error);
    }
    this.bindings.flushDecoder(this.trackIndex);
    this.shaper.flushPending();
  }

  /** Hands out what is pending and drops the engine decoder's buffered state. */
  flush(): void {
    this.shaper.flushPending();
    if (this.isConfigured) this.bindings.flushDecoder(this.trackIndex);
    this.isBroken = false;
    this.consecutiveFailures = 0;
  }

  reset(): void {
    this.shaper.clear();
    if (this.isConfigured) this.bindings.flushDecoder(this.trackIndex);
    this.consecutiveFailures = 0;
  }

  close(): void {
    this.reset();
    this.isConfigured = false;
    this.trackIndex = -1;
    this.onData = null;
    this.onError = null;
    this.onBroken = null;
  }

  setDownmix(on: boolean): void {
    this._downmix = on;
    if (this.isConfigured) this.bindings.enableAudioDownmix(on);
  }

  setFailFast(on: boolean): void {
    this.maxConsecutiveFailures = on ? FAIL_FAST_LIMIT : FAILURE_LIMIT;
  }

  isDisabled(): boolean {
    return this.isBroken;
  }

  setOnData(callback: ((block: PcmBlock) => void) | null): void { this.onData = callback; }
  setOnError(callback: ((error: unknown) => void) | null): void { this.onError = callback; }
  setOnBroken(callback: (() => void) | null): void { this.onBroken = callback; }

  private countFailure(kind: 'sendPacket' | 'batch', code: number): void {
    this.consecutiveFailures++;
    if (this.consecutiveFailures < this.maxConsecutiveFailures) return;
    this.isBroken = true;
    log.warn(`Audio decoder disabled after ${this.consecutiveFailures} consecutive ${kind} failures ` +
      `(last: ${code}). Attempting to re-align the audio source.`);
    this.onBroken?.();
  }

  private frameBlock(time: number): PcmBlock {
    const b = this.bindings;
    const frames = b.getFrameSamples();
    const channels = b.getFrameChannels();
    const rate = b.getFrameSampleRate();
    if (frames <= 0 || channels <= 0 || rate <= 0) {
      throw new Error(`Decoded audio frame has no samples (frames ${frames}, channels ${channels}, rate ${rate})`);
    }
    const planes: Float32Array[] = [];
    for (let channel = 0; channel < channels; channel++) {
      planes.push(b.copyFloatSamples(b.getFrameData(channel), frames));
    }
    return { planes, numberOfFrames: frames, numberOfChannels: channels, sampleRate: rate, timestamp: time * 1e6 };
  }

  private batchBlock(): PcmBlock | null {
    const b = this.bindings;
    const frames = b.getAudioBatchSamples();
    if (frames <= 0) return null;
    const channels = b.getAudioBatchChannels();
    const rate = b.getAudioBatchSampleRate();
    if (channels <= 0 || rate <= 0) {
      throw new Error(`Decoded audio batch has no layout (channels ${channels}, rate ${rate})`);
    }
    const planes: Float32Array[] = [];
    for (let channel = 0; channel < channels; channel++) {
      planes.push(b.copyFloatSamples(b.getAudioBatchPlane(channel), frames));
    }
    const pts = b.getAudioBatchPts();
    return { planes, numberOfFrames: frames, numberOfChannels: channels, sampleRate: rate, timestamp: pts * 1e6 };
  }
}
