// The component's video decoder: WebCodecs with hardware preference where the browser takes the
// stream (with the support ladder below), the engine's software decoder otherwise, and a way back
// to hardware at a later sync frame. Every frame produced reaches `onFrame` or is closed.
import { createLogger } from '../log';
import { CodecParser } from '../wasm/codec_parser';
import type { WasmBindings } from '../wasm/wasm_bindings';
import {
  hevcRextCandidates, hevcRextString, manualCodecString, patchHevcProfileToMain10, webCodecsColorSpace, withAv1Colour,
} from './codec_strings';
import {
  annexBToAvcC, annexBToHvcC, annexBToLengthPrefixed, isUnsupportedHevcNalType, removeEpb,
} from './annexb_conversions';
import { isAnnexB, isLikelySyncFrame, nalUnitHeaders, splitAnnexBNalUnits, stripAudLengthPrefixed } from './nal_units';
import { SoftwareVideoDecoder, type VideoStreamTrack } from './software_video_decoder';
import { messageOf } from '../message_of';
import { closeCodec } from './close_codec';

const log = createLogger('VexiVideoDecoder');

export const MAX_ERRORS = 5;
export const MIN_DELTA_PACKET_BYTES = 4;
export const TINY_PACKET_DROP_WINDOW = 120;
const ERROR_WINDOW_MS = 30_000;
const RECOVERY_WINDOW_MS = 1_200;
const HARDWARE_RETRY_LIMIT = 10;
const FIRST_HARDWARE_RETRY_MS = 10_000;
const LATER_HARDWARE_RETRY_MS = 30_000;
const SOFTWARE_FPS_CAP = 60;

export type SoftwareReason = 'no-webcodecs' | 'unmapped' | 'hardware-refused' | null;

export interface VideoDecoderStats {
  decoderType: 'Software (FFmpeg)' | 'Hardware (WebCodecs)';
  queueSize: number;
  errorCount: number;
}

function hasWebCodecs(): boolean {
  return typeof globalThis.VideoDecoder === 'function';
}

async function isSupported(config: VideoDecoderConfig): Promise<boolean> {
  try {
    return (await VideoDecoder.isConfigSupported(config)).supported === true;
  } catch {
    return false;
  }
}


export class VexiVideoDecoder {
  // Class-wide helpers: the colour space and NAL unit views the decoder uses, and the Annex B
  // conversions of the seek previews.
  static readonly webCodecsColorSpace = webCodecsColorSpace;
  static readonly nalUnitHeaders = nalUnitHeaders;
  static readonly splitAnnexBNalUnits = splitAnnexBNalUnits;
  static readonly stripAudLengthPrefixed = stripAudLengthPrefixed;
  static readonly removeEpb = removeEpb;
  static readonly annexBToHvcC = annexBToHvcC;
  static readonly annexBToAvcC = annexBToAvcC;
  static readonly annexBToLengthPrefixed = annexBToLengthPrefixed;
  static readonly isUnsupportedHevcNalType = isUnsupportedHevcNalType;

  decoder: VideoDecoder | null = null;
  swDecoder: SoftwareVideoDecoder | null = null;
  bindings: WasmBindings | null = null;
  useSoftware = false;
  hardwareUnavailable = false;
  _softwareReason: SoftwareReason = null;
  _configuredCodecString: string | null = null;

  currentTrack: VideoStreamTrack | null = null;
  currentProfile = 0;
  targetFps = 0;
  lastConfig: VideoDecoderConfig | null = null;
  isConfigured = false;

  onFrame: ((frame: VideoFrame) => void) | null = null;
  onError: ((error: unknown) => void) | null = null;
  onKeyframeWaitChange: ((waiting: boolean) => void) | null = null;
  pendingFrames: VideoFrame[] = [];
  pendingChunks: Array<[Uint8Array, number, boolean, number | undefined, boolean, boolean, boolean]> = [];

  waitingForKeyframe = false;
  keyframeWaitSince = 0;
  chunksSinceKeyframeWait = 0;
  skippedWhileWaiting = 0;
  justFlushed = false;
  skipRaslAfterResume = false;

  errorCount = 0;
  lastErrorTime = 0;
  openGopErrorCount = 0;
  _hardRecreateNeeded = false;
  _gaveUp = false;
  isRecovering = false;
  lastRecreateTime = 0;
  isResurrecting = false;
  hardwareRetryCount = 0;
  lastHardwareRetryTime = 0;

  _perfSkipNonRef = false;
  playbackRate = 1;
  lastFrameOutAt = 0;
  lastChunkInfo: { timestamp: number; keyframe: boolean; size: number; idrWhileWaiting: boolean } | null = null;

  private softwareSince = 0;

  constructor(readonly forceSoftware = false) {}

  setBindings(bindings: WasmBindings | null): void {
    this.bindings = bindings;
  }

  // ---- configuration --------------------------------------------------

  async configure(track: VideoStreamTrack, descriptionOverride?: Uint8Array | null, targetFps = 0): Promise<boolean> {
    this.closeSoftware();
    this.useSoftware = false;
    this.hardwareUnavailable = false;
    this._softwareReason = null;
    this.errorCount = 0;
    this.openGopErrorCount = 0;
    this._gaveUp = false;
    this._hardRecreateNeeded = false;
    this.isRecovering = false;
    this.isResurrecting = false;
    this.hardwareRetryCount = 0;
    this.lastHardwareRetryTime = 0;
    this.currentTrack = track;
    this.currentProfile = track.profile ?? 0;
    this.targetFps = targetFps > 0 ? targetFps : 0;
    this.isConfigured = false;

    if (this.forceSoftware) {
      log.info('Force software decoding enabled, using WASM decoder');
      return this.initSoftwareDecoder();
    }
    if (!hasWebCodecs()) {
      this._softwareReason = 'no-webcodecs';
      return this.initSoftwareDecoder('no-webcodecs');
    }
    const parsed = CodecParser.getCodecString(track.codec, track.extradata ?? null, track.width, track.height);
    // An av1C record does not carry the colour (the sequence header does): the stream's own is added.
    const codec = parsed?.startsWith('av01.') ? withAv1Colour(parsed, track) : parsed ?? manualCodecString(track);
    if (!codec) {
      log.info(`No WebCodecs codec string for ${track.codec}; using software decoder.`);
      return this.initSoftwareDecoder('unmapped');
    }
    const config = await this.findSupportedConfig(track, codec, descriptionOverride ?? null);
    if (!config) {
      log.info(`Codec not supported by hardware: ${codec}. Trying software.`);
      return this.initSoftwareDecoder('hardware-refused');
    }
    if (this.currentTrack !== track) return false; // configured again meanwhile
    if (!this.createWebCodecsDecoder(config)) return this.initSoftwareDecoder('hardware-refused');
    log.info(`Configured: ${config.codec} ${config.codedWidth}x${config.codedHeight} hwAccel=${config.hardwareAcceleration ?? 'no-preference'}`);
    return true;
  }

  /** The support ladder: the first configuration the browser accepts, or null. */
  private async findSupportedConfig(track: VideoStreamTrack, codec: string, override: Uint8Array | null): Promise<VideoDecoderConfig | null> {
    const config: VideoDecoderConfig = {
      codec, codedWidth: track.width, codedHeight: track.height, hardwareAcceleration: 'prefer-hardware',
    };
    const colorSpace = webCodecsColorSpace(track);
    if (colorSpace) config.colorSpace = colorSpace;
    let description = override ?? track.extradata ?? null;
    if (description && description.length >= 5 && isAnnexB(description)) {
      log.info('Extradata is Annex B — stripping description (decoder will use inline parameter sets from keyframes).');
      description = null;
    }
    if (description && description.length > 0) config.description = description;
    try {
      return await this.ladder(track, config);
    } catch (error) {
      log.warn('Support check failed', error);
      if (!config.colorSpace) return null;
      const { colorSpace: _drop, ...plain } = config;
      try {
        return await this.ladder(track, plain);
      } catch {
        return null;
      }
    }
  }

  private async ladder(track: VideoStreamTrack, config: VideoDecoderConfig): Promise<VideoDecoderConfig | null> {
    if (await isSupported(config)) return config;
    const noPreference: VideoDecoderConfig = { ...config };
    delete noPreference.hardwareAcceleration;
    if (await isSupported(noPreference)) {
      this.hardwareUnavailable = true;
      log.info(`Hardware decode unavailable for ${config.codec}; using no-preference.`);
      return noPreference;
    }
    const plain: VideoDecoderConfig = { ...noPreference };
    delete plain.colorSpace;
    if (config.colorSpace && await isSupported(plain)) {
      this.hardwareUnavailable = true;
      return plain;
    }
    if (config.codec.startsWith('hvc1.4')) {
      for (const candidate of hevcRextCandidates(track, config.codec)) {
        const attempt: VideoDecoderConfig = { ...plain, codec: candidate };
        if (candidate.startsWith('hvc1.2')) {
          const patched = patchHevcProfileToMain10(config.description as Uint8Array | undefined);
          if (patched) {
            log.info('Patched extradata: Profile IDC 4 → 2 (Main10)');
            attempt.description = patched;
          }
        }
        if (await isSupported(attempt)) {
          this.hardwareUnavailable = true;
          return attempt;
        }
      }
    }
    const manual = manualCodecString(track);
    if (manual && manual !== config.codec) {
      const attempt: VideoDecoderConfig = { ...plain, codec: manual };
      if (await isSupported(attempt)) {
        this.hardwareUnavailable = true;
        return attempt;
      }
    }
    return null;
  }

  private createWebCodecsDecoder(config: VideoDecoderConfig): boolean {
    try {
      const decoder = new VideoDecoder({
        output: (frame) => this.handleOutput(decoder, frame),
        error: (error) => { void this.recoverFromError(error); },
      });
      decoder.configure(config);
      this.decoder = decoder;
      this.lastConfig = config;
      this._configuredCodecString = config.codec;
      this.useSoftware = false;
      this.isConfigured = true;
      this.justFlushed = true;
      this.setWaitingForKeyframe(true, 'decoder (re)configured');
      return true;
    } catch (error) {
      log.warn('WebCodecs configure failed', error);
      return false;
    }
  }

  private handleOutput(source: VideoDecoder, frame: VideoFrame): void {
    // A frame from a decoder that has been replaced or closed meanwhile is not wanted.
    if (source !== this.decoder) {
      frame.close();
      return;
    }
    this.lastFrameOutAt = performance.now();
    this.openGopErrorCount = 0;
    this.errorCount = 0;
    this.isResurrecting = false;
    this.justFlushed = false;
    this.emit(frame);
  }

  private emit(frame: VideoFrame): void {
    if (this.onFrame) this.onFrame(frame);
    else this.pendingFrames.push(frame);
  }

  /** Switches to the engine's decoder; false when it cannot be made. */
  initSoftwareDecoder(reason: SoftwareReason = null): boolean {
    const track = this.currentTrack;
    if (!track || !this.bindings) {
      log.error('Cannot switch to software decoder: bindings not available');
      return false;
    }
    this.closeWebCodecs();
    this._softwareReason = reason ?? this._softwareReason ?? 'hardware-refused';
    let target = this.targetFps;
    if (!target && (track.frameRate ?? 0) > SOFTWARE_FPS_CAP) {
      target = SOFTWARE_FPS_CAP;
      log.info(`Software decoder FPS capped: ${track.frameRate}fps → ${target}fps`);
    }
    const sw = new SoftwareVideoDecoder(this.bindings);
    if (!sw.configure(track, target)) return false;
    sw.onFrame = (frame) => {
      this.lastFrameOutAt = performance.now();
      this.emit(frame);
    };
    sw.onError = (error) => this.onError?.(error);
    sw.setNonRefSkip(this._perfSkipNonRef);
    this.swDecoder = sw;
    this.useSoftware = true;
    this.isConfigured = true;
    this.softwareSince = performance.now();
    this.setWaitingForKeyframe(true, 'decoder (re)configured');
    const replay = this.pendingChunks;
    this.pendingChunks = [];
    for (const chunk of replay) this.decode(...chunk);
    return true;
  }

  // ---- decoding -------------------------------------------------------

  decode(data: Uint8Array, timestamp: number, keyframe: boolean, dts?: number, isIdr = true, isRasl = false, disposable = false): void {
    const cra = keyframe && !isIdr;
    this.lastChunkInfo = { timestamp, keyframe, size: data.length, idrWhileWaiting: keyframe && isIdr && this.waitingForKeyframe };
    if (!this.isConfigured) return;
    this.chunksSinceKeyframeWait++;
    if (this.playbackRate !== 1 && !keyframe && data.length < MIN_DELTA_PACKET_BYTES &&
        this.chunksSinceKeyframeWait <= TINY_PACKET_DROP_WINDOW) {
      return;
    }

    if (this.useSoftware) {
      if (keyframe && this.shouldRetryHardware(data, isIdr)) {
        this.hardwareRetryCount++;
        this.lastHardwareRetryTime = performance.now();
        log.info(`Found a sync frame! Attempting hardware resurrection (Attempt ${this.hardwareRetryCount})...`);
        if (this.resurrectHardware()) {
          this.decode(data, timestamp, keyframe, dts, isIdr, isRasl, disposable);
          return;
        }
      }
      const sw = this.swDecoder;
      if (!sw || !sw.configured) {
        this.pendingChunks.push([data, timestamp, keyframe, dts, isIdr, isRasl, disposable]);
        return;
      }
      if (this.waitingForKeyframe) {
        if (!keyframe) {
          this.skippedWhileWaiting++;
          return;
        }
        this.setWaitingForKeyframe(false, 'keyframe');
      }
      sw.decode(data, timestamp, dts ?? timestamp, keyframe);
      return;
    }

    const decoder = this.decoder;
    if (!decoder || this._gaveUp) return;
    if (decoder.state === 'closed') {
      void this.recoverFromError(new Error('Decoder closed unexpectedly'));
      return;
    }
    if (this.waitingForKeyframe && !keyframe) {
      this.skippedWhileWaiting++;
      return;
    }
    if (this.skipRaslAfterResume && !keyframe) {
      if (isRasl) return;
      this.skipRaslAfterResume = false;
    }
    if (this._perfSkipNonRef && !keyframe && disposable) return;
    let payload = data;
    if (keyframe && !cra && this.waitingForKeyframe) payload = stripAudLengthPrefixed(data);
    if (keyframe) {
      // Only a CRA that ends a wait leaves RASL pictures without their references; in continuous
      // playback the pictures before the CRA are there and its RASL pictures decode.
      const resumed = this.waitingForKeyframe;
      if (resumed) this.setWaitingForKeyframe(false, 'keyframe');
      this.skipRaslAfterResume = resumed && cra;
      if (this.errorCount >= MAX_ERRORS) return;
    }
    const type: EncodedVideoChunkType = keyframe && (!cra || this.justFlushed) ? 'key' : 'delta';
    try {
      decoder.decode(new EncodedVideoChunk({ type, timestamp: Math.round(timestamp * 1_000_000), data: payload }));
      if (type === 'key') this.justFlushed = false;
    } catch (error) {
      void this.recoverFromError(error).then(() => {
        if (this.useSoftware && this.swDecoder) {
          log.info('Hardware decode failed, queuing chunk for software decoder');
          this.decode(data, timestamp, keyframe, dts, isIdr, isRasl, disposable);
        }
      });
    }
  }

  /** The hardware retry rule for a key packet while in software. */
  private shouldRetryHardware(data: Uint8Array, isIdr: boolean): boolean {
    if (this.forceSoftware || !hasWebCodecs() || !this.currentTrack || !this.lastConfig) return false;
    if (this.hardwareRetryCount >= HARDWARE_RETRY_LIMIT || !isIdr) return false;
    if (!isLikelySyncFrame(this.currentTrack.codec, data)) return false;
    const since = this.hardwareRetryCount === 0 ? this.softwareSince : this.lastHardwareRetryTime;
    const wait = this.hardwareRetryCount === 0 ? FIRST_HARDWARE_RETRY_MS : LATER_HARDWARE_RETRY_MS;
    return performance.now() - since > wait;
  }

  private resurrectHardware(): boolean {
    const config = this.lastConfig;
    if (!config) return false;
    this.isResurrecting = true;
    this.closeSoftware();
    if (this.createWebCodecsDecoder(config)) {
      this.errorCount = 0;
      return true;
    }
    this.isResurrecting = false;
    this.initSoftwareDecoder(this._softwareReason);
    return false;
  }

  // ---- errors ---------------------------------------------------------

  async recoverFromError(error: unknown): Promise<void> {
    if (this.isRecovering || this.useSoftware) return;
    this.isRecovering = true;
    try {
      const message = messageOf(error);
      const keyframeRejection = message.includes("wasn't a key frame") || message.includes('key frame is required');
      if (keyframeRejection && this.isResurrecting) {
        log.warn('Hardware resurrection failed on sync frame. Returning to software decoder.');
        this.isResurrecting = false;
        this.initSoftwareDecoder(this._softwareReason ?? 'hardware-refused');
        return;
      }
      if (!keyframeRejection) {
        const now = performance.now();
        this.errorCount = now - this.lastErrorTime > ERROR_WINDOW_MS ? 1 : this.errorCount + 1;
        this.lastErrorTime = now;
        log.warn(`Decoding error details: ${JSON.stringify({ message, codec: this._configuredCodecString, lastChunk: this.lastChunkInfo })}. Count: ${this.errorCount}`);
      } else {
        this.openGopErrorCount++;
        this._hardRecreateNeeded = true;
        log.warn(`Key frame rejected at ${this.lastChunkInfo?.timestamp ?? -1}s (open GOP ${this.openGopErrorCount})`);
        if (this.decoder && this.decoder.state !== 'closed' && this.resetInPlace('reset + reconfigure after an error')) return;
      }
      if (this.errorCount >= MAX_ERRORS) {
        if (!this._gaveUp) {
          this._gaveUp = true;
          log.error(`Max errors (${MAX_ERRORS}) exceeded within short duration. Emitting fatal error.`);
          this.onError?.(error);
        }
        return;
      }
      const track = this.currentTrack;
      const rext = track && this.currentProfile === 4 ? hevcRextString(track) : null;
      if (rext && this.lastConfig && this.lastConfig.codec !== rext) {
        this.lastConfig = { ...this.lastConfig, codec: rext };
        this._configuredCodecString = rext;
        this.errorCount = 0;
        if (!this.resetInPlace('reconfigured after an error')) this.recreateDecoder();
        return;
      }
      log.info('Attempting fast reset recovery');
      if (!this.resetInPlace('recovering from a decoder error')) this.recreateDecoder();
    } finally {
      this.isRecovering = false;
    }
  }

  private resetInPlace(reason: string): boolean {
    const decoder = this.decoder;
    if (!decoder || decoder.state === 'closed' || !this.lastConfig) return false;
    try {
      decoder.reset();
      decoder.configure(this.lastConfig);
      this.justFlushed = true;
      this.setWaitingForKeyframe(true, reason);
      return true;
    } catch (error) {
      log.warn('Reset and reconfigure failed', error);
      return false;
    }
  }

  recreateDecoder(): boolean {
    if (this.useSoftware || !this.lastConfig) return false;
    this.lastRecreateTime = performance.now();
    this.closeWebCodecs();
    if (!this.createWebCodecsDecoder(this.lastConfig)) return false;
    this._hardRecreateNeeded = false;
    this.setWaitingForKeyframe(true, 'recreated after repeated errors');
    return true;
  }

  softRecreateDecoder(): boolean {
    if (this.useSoftware) return false;
    this.lastRecreateTime = performance.now();
    return this.resetInPlace('reset + reconfigure after an error');
  }

  // ---- keyframe wait, flush, reset ----------------------------------------

  setWaitingForKeyframe(on: boolean, reason: string): void {
    if (on && !this.waitingForKeyframe) {
      this.chunksSinceKeyframeWait = 0;
      log.debug(`Waiting for a keyframe — ${reason}`);
    }
    const changed = on !== this.waitingForKeyframe;
    this.waitingForKeyframe = on;
    this.keyframeWaitSince = on ? (this.keyframeWaitSince || performance.now()) : 0;
    if (changed) {
      try {
        this.onKeyframeWaitChange?.(on);
      } catch {
        // the controller's callback is not ours to fail on
      }
    }
  }

  /**
   * Before a repositioning: what the decoder holds is discarded, not decoded. WebCodecs' own flush
   * would first decode every queued packet (up to 200 ms after a paused start); its reset drops them.
   */
  async flush(): Promise<void> {
    this.openGopErrorCount = 0;
    this.justFlushed = true;
    this.pendingChunks = [];
    this.setWaitingForKeyframe(true, 'flush() called');
    if (this.useSoftware) {
      this.swDecoder?.flush();
      return;
    }
    const decoder = this.decoder;
    if (!decoder || decoder.state !== 'configured') return;
    if (this._hardRecreateNeeded || !this.resetInPlace('flushed')) this.recreateDecoder();
  }

  /** WebCodecs' own flush, which hands out every picture it holds; bounded by the queue's length. */
  private async flushWebCodecs(decoder: VideoDecoder): Promise<void> {
    const queued = decoder.decodeQueueSize;
    const limit = Math.min(30_000, Math.max(1_000, 60 * queued));
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      await Promise.race([
        decoder.flush(),
        new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`flush timeout after ${limit}ms with ${queued} queued`)), limit); }),
      ]);
    } catch (error) {
      log.warn(messageOf(error));
      this.resetInPlace('flushed');
    } finally {
      clearTimeout(timer);
    }
  }

  /** End of the stream: WebCodecs' flush hands out every held picture; the software path drains. */
  async drain(): Promise<void> {
    this.openGopErrorCount = 0;
    this.justFlushed = true;
    this.pendingChunks = [];
    this.setWaitingForKeyframe(true, 'end of stream');
    if (this.useSoftware) {
      await this.swDecoder?.drain();
      return;
    }
    // Every codec drains here, HEVC too: a seek's reset in place would drop the last pictures.
    const decoder = this.decoder;
    if (decoder && decoder.state === 'configured') await this.flushWebCodecs(decoder);
  }

  reset(): void {
    this.openGopErrorCount = 0;
    if (this.decoder && this.decoder.state !== 'closed') {
      try {
        this.decoder.reset();
        if (this.lastConfig) this.decoder.configure(this.lastConfig);
      } catch (error) {
        log.warn('WebCodecs reset failed', error);
      }
    }
    this.swDecoder?.reset();
    for (const frame of this.pendingFrames) frame.close();
    this.pendingFrames = [];
    this.pendingChunks = [];
    this.justFlushed = true;
    this.setWaitingForKeyframe(true, 'flushed');
  }

  close(): void {
    this.reset();
    this.closeWebCodecs();
    this.closeSoftware();
    this.isConfigured = false;
    this.useSoftware = false;
    this.currentTrack = null;
    this.onFrame = null;
    this.onError = null;
    this.onKeyframeWaitChange = null;
  }

  private closeWebCodecs(): void {
    const decoder = this.decoder;
    this.decoder = null;
    closeCodec(decoder);
  }

  private closeSoftware(): void {
    this.swDecoder?.close();
    this.swDecoder = null;
  }

  // ---- settings and queries -----------------------------------------------

  setOnFrame(callback: ((frame: VideoFrame) => void) | null): void {
    this.onFrame = callback;
    if (!callback) return;
    const held = this.pendingFrames;
    this.pendingFrames = [];
    for (const frame of held) callback(frame);
  }

  setOnError(callback: ((error: unknown) => void) | null): void {
    this.onError = callback;
  }

  setPlaybackRate(rate: number): void {
    this.playbackRate = rate;
  }

  setPerformanceSkip(on: boolean): void {
    this._perfSkipNonRef = on;
    this.swDecoder?.setNonRefSkip(on);
  }

  get configured(): boolean { return this.isConfigured; }
  get configuredCodec(): string | null { return this._configuredCodecString; }
  get softwareReason(): SoftwareReason { return this._softwareReason; }
  get isSoftware(): boolean { return this.useSoftware; }
  get isSoftwareBacked(): boolean { return this.useSoftware || this.hardwareUnavailable; }
  get isWaitingForKeyframe(): boolean { return this.waitingForKeyframe; }
  get queueSize(): number {
    return (this.swDecoder?.queueSize ?? 0) + (this.decoder && this.decoder.state !== 'closed' ? this.decoder.decodeQueueSize : 0);
  }
  get msSinceLastFrame(): number {
    return this.lastFrameOutAt ? performance.now() - this.lastFrameOutAt : Infinity;
  }
  get isRecentlyRecovering(): boolean {
    return this.waitingForKeyframe || (this.lastRecreateTime > 0 && performance.now() - this.lastRecreateTime < RECOVERY_WINDOW_MS);
  }
  get keyframeWaitMs(): number {
    return this.keyframeWaitSince ? performance.now() - this.keyframeWaitSince : 0;
  }

  getStats(): VideoDecoderStats {
    return {
      decoderType: this.useSoftware ? 'Software (FFmpeg)' : 'Hardware (WebCodecs)',
      queueSize: this.queueSize,
      errorCount: this.errorCount,
    };
  }
}
