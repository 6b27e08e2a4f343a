// Decodes an embedded subtitle stream in the engine into cues: text with inline tags, or RGBA
// pictures with their place on the video's plane. One subtitle is decoded, read and freed in
// one synchronous step.
import { createLogger } from '../log';
import { ENGINE_EAGAIN, type WasmBindings } from '../wasm/wasm_bindings';
import type { SubtitleCue } from './subtitle_cue';

const log = createLogger('SubtitleDecoder');

const CODEC_NOT_BUILT = -2;

export interface SubtitleStreamTrack {
  id: number;
  codec: string;
  extradata?: Uint8Array | null;
  /** The video's size: the plane picture positions refer to. */
  plane?: { width: number; height: number };
}

export class SubtitleDecoder {
  bindings: WasmBindings | null = null;
  currentTrack: SubtitleStreamTrack | null = null;
  isConfigured = false;
  private configBytes: Uint8Array | null = null;
  private onCue: ((cue: SubtitleCue) => void) | null = null;
  private onError: ((error: unknown) => void) | null = null;

  setBindings(bindings: WasmBindings | null, configureNow = true): void {
    this.bindings = bindings;
    if (bindings && this.currentTrack && !this.isConfigured && configureNow) this.configure(this.currentTrack, this.configBytes);
  }

  configure(track: SubtitleStreamTrack, config: Uint8Array | null = null): boolean {
    this.currentTrack = track;
    this.configBytes = config;
    this.isConfigured = false;
    if (!this.bindings) {
      log.info('WASM bindings not set, will be set later');
      return true;
    }
    const result = this.bindings.enableDecoder(track.id, config ?? track.extradata ?? null);
    if (result !== 0) {
      if (result === CODEC_NOT_BUILT) log.warn(`Subtitle codec '${track.codec}' not found/not compiled in WASM build`);
      else log.warn(`Failed to enable subtitle decoder (error ${result})`);
      return false;
    }
    this.isConfigured = true;
    return true;
  }

  async decode(data: Uint8Array, time: number, keyframe: boolean, duration?: number | null): Promise<void> {
    void keyframe;
    const bindings = this.bindings;
    const track = this.currentTrack;
    if (!this.isConfigured || !bindings || !track) return;
    try {
      // Decode, read and free without an await in between: nothing else can take the slot.
      const result = bindings.decodeSubtitle(track.id, data, time, duration);
      if (result === ENGINE_EAGAIN) return;
      if (result !== 0) {
        log.warn(`Subtitle decode returned: ${result}`);
        return;
      }
      const cue = this.readCue(bindings, track);
      bindings.freeSubtitle();
      if (cue) this.onCue?.(cue);
    } catch (error) {
      log.error('Subtitle decode failed', error);
      this.onError?.(error);
    }
  }

  private readCue(bindings: WasmBindings, track: SubtitleStreamTrack): SubtitleCue | null {
    const times = bindings.getSubtitleTimes();
    if (!times) {
      log.warn('Missing subtitle times');
      return null;
    }
    const info = bindings.getSubtitleImageInfo();
    if (info) {
      const rgba = bindings.getSubtitleImageData();
      if (!rgba) {
        log.warn('Failed to create ImageBitmap from subtitle');
        return null;
      }
      return {
        start: times.start, end: times.end,
        image: { width: info.width, height: info.height, data: new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.byteLength) },
        position: { x: info.x, y: info.y },
        plane: track.plane,
      };
    }
    const text = bindings.getSubtitleText();
    if (!text) {
      log.debug('No text extracted from subtitle');
      return null;
    }
    return { start: times.start, end: times.end, text };
  }

  setOnCue(callback: ((cue: SubtitleCue) => void) | null): void { this.onCue = callback; }
  setOnError(callback: ((error: unknown) => void) | null): void { this.onError = callback; }

  close(): void {
    this.currentTrack = null;
    this.isConfigured = false;
    this.onCue = null;
    this.onError = null;
  }
}
