// What the controller needs of the engine's parts: the demuxer, the video and
// audio decoders, the audio output and the canvas renderer. The controller is
// handed factories for them, so the browser build wires the real classes and
// the simulator wires fakes on a virtual clock.
import type { PcmBlock } from '../audio/pcm_block';
import type { MediaSource } from '../source/source_data_adapter';
import type { Scheduler } from './scheduler';
import type { SubtitleCue, TextCue } from '../subtitles/subtitle_cue';
import type { AudioTrack, MediaInfo, Packet, Track, VideoTrack } from '../wasm/demuxer';
import type { BatchPacket, WasmBindings } from '../wasm/wasm_bindings';
import type { VexiModule } from '../wasm/vexi_module';

/** A decoded picture: a WebCodecs `VideoFrame` or anything with its timestamp (µs) and close. */
export interface DecodedFrame {
  readonly timestamp: number;
  close(): void;
}

export interface DemuxerPort {
  open(): Promise<MediaInfo>;
  readPacket(): Promise<Packet | null>;
  seek(seconds: number, flags?: number): Promise<void>;
  getBindings(): WasmBindings | null;
  getExtradata(stream: number): Uint8Array | null;
  setStreamDiscard?(stream: number, discard: boolean): void;
  close(): void;
}

export interface VideoDecoderPort {
  setBindings(bindings: WasmBindings | null): void;
  configure(track: VideoTrack, description?: Uint8Array | null, targetFps?: number): boolean | Promise<boolean>;
  decode(data: Uint8Array, timestamp: number, keyframe: boolean, dts?: number, isIdr?: boolean, isRasl?: boolean, disposable?: boolean): void;
  flush(): Promise<void>;
  /** End of the stream: hands out every picture the decoder still holds, then takes packets again. */
  drain(): Promise<void>;
  reset(): void;
  close(): void;
  setOnFrame(callback: (frame: DecodedFrame) => void): void;
  setOnError(callback: (error: unknown) => void): void;
  setPlaybackRate?(rate: number): void;
  setPerformanceSkip?(on: boolean): void;
  readonly queueSize: number;
  readonly isSoftware: boolean;
  readonly softwareReason: string | null;
  readonly isWaitingForKeyframe: boolean;
  readonly keyframeWaitMs: number;
  readonly msSinceLastFrame: number;
  readonly isRecentlyRecovering: boolean;
  getStats?(): { decoderType: string; queueSize: number };
}

export interface AudioDecoderPort {
  setBindings(bindings: WasmBindings | null): void;
  configure(track: AudioTrack, extradata?: Uint8Array | null): boolean;
  decode(data: Uint8Array, timestamp: number, keyframe: boolean): void;
  canBatch(): boolean;
  decodeBatch(packets: BatchPacket[]): number;
  flush(): Promise<void>;
  /** End of the stream: hands out the sound the decoder still holds. */
  drain(): void;
  reset(): void;
  close(): void;
  setDownmix(on: boolean): void;
  setOnPCM(callback: ((block: PcmBlock) => void) | null): void;
  setOnError(callback: ((error: unknown) => void) | null): void;
  setOnBroken(callback: (() => void) | null): void;
  readonly queueSize: number;
  readonly usesSoftware: boolean;
  getStats?(): { decoderType: string; queueSize: number };
}

export interface AudioOutputPort {
  /** False (or a rejection) when no output could be made. */
  init(): Promise<boolean | void>;
  configure(sampleRate: number, channels: number): void;
  getMaxChannelCount(): number;
  setOutputChannelCount(count: number): void;
  renderPCM(block: PcmBlock): void;
  endOfStream(): void;
  isStreamEnded(): boolean;
  clearEndOfStream(): void;
  play(): Promise<void>;
  pause(): void;
  suspendForBuffering(): void;
  primeForBuffering(): void;
  resumeFromBuffering(): void;
  reset(): void;
  destroy(): void;
  setVolume(volume: number): void;
  mute(): void;
  unmute(): Promise<void>;
  setPlaybackRate(rate: number): void;
  isRebuffering(): boolean;
  getAudioClock(): number;
  hasHealthyBuffer(): boolean;
  getBufferedDuration(): number;
  getMaxScheduledMediaTime(): number;
  isAudioPlaying(): boolean;
  isDroppingAudio(): boolean;
  isBlockedSuspended(): boolean;
  /** Resumes a suspended audio context; settles within a short bound even when the browser holds it. */
  resumeContext?(): Promise<void>;
  /** No ducking for this long (a page coming back to the foreground). */
  suppressDuckFor?(ms: number): void;
  /** The page's audio context has run before (sound was unblocked once). */
  wasEverActivated?(): boolean;
  /** The browser would refuse to start sound now (no user activation yet). */
  isStartRefused?(): boolean;
  canCarryRateChange(minimumSeconds?: number): boolean;
  isUnderrunning(windowMs?: number): boolean;
  expectedStartLead(): number;
  beginLoopPass(): void;
  isLoopSeamPending(): boolean;
  cancelLoopPass(): void;
  /** Stable volume: a compressor in the chain, gentler fades and context recovery. */
  setStableAudio?(on: boolean): void;
  getStableAudio?(): boolean;
}

export interface RendererPort {
  configure(width: number, height: number, primaries?: string, transfer?: string, frameRate?: number,
    rotation?: number, isHDR?: boolean, pixelFormat?: string): void;
  queueFrame(frame: DecodedFrame): void;
  clearQueue(): void;
  getQueueSize(): number;
  getHeadFrameTime(): number;
  getLastPresentedTime(): number;
  getCurrentTime(): number;
  dropStaleFrames(time: number, tolerance?: number): number;
  startPresentationLoop(): void;
  stopPresentationLoop(): void;
  /** The medium ended with pictures still queued: the latest goes on screen now. */
  showLastQueued(): void;
  /** The frame on screen, kept for redraws. */
  getCurrentFrame?(): VideoFrame | null;
  /** One presentation step outside animation frames (picture-in-picture on a hidden page). */
  presentStep?(): void;
  setAudioTimeProvider(audioTime: (() => number) | null, healthy?: (() => boolean) | null, startLead?: (() => number) | null): void;
  setPlaybackRate(rate: number): void;
  requestAudioReanchor(): void;
  presentedSinceClear(): number;
  getFrameStats(): { presented: number; dropped: number };
  isDecodeBound(): boolean;
  isHostContended(): boolean;
  setPictureSuspended?(on: boolean): void;
  setVideoBacklogProvider?(provider: (() => number) | null): void;
  setOnPerformanceDegrade?(callback: (() => void) | null): void;
  setShouldMeasurePerf?(callback: (() => boolean) | null): void;
  resize?(width: number, height: number): void;
  setFitMode?(mode: string): void;
  /** The rotation the user adds to the stream's own, in steps of 90°. */
  setManualRotation?(degrees: number): void;
  getRotation?(): number;
  /** The browser composites HDR canvases itself (Chromium-based browsers). */
  readonly hasNativeHDRSupport?: boolean;
  readonly hdrEnabled?: boolean;
  setHDREnabled?(on: boolean): void;
  /** The source is HDR. */
  isHDRSupported?(): boolean;
  /** Black-bar cropping: the renderer finds the bars and crops them, telling each crop it applies. */
  setCropBars?(on: boolean): void;
  setOnCropChange?(callback: ((crop: { x0: number; y0: number; x1: number; y1: number }) => void) | null): void;
  /** The ambient glow behind the picture and the sampling of its colours. */
  setAmbientMode?(on: boolean): void;
  sampleAmbient?(): void;
  setVR360?(on: boolean): void;
  /** One cue is merged into the overlay's list, several replace it, none clears it. */
  setSubtitleCues?(cues: SubtitleCue[]): void;
  clearSubtitles?(): void;
  /** The text cues the overlay holds, in start order. */
  getAllCues?(): TextCue[];
  /** The clock the overlay shows its cues on. */
  setSubtitleTimeSource?(source: (() => number) | null): void;
  setSubtitleDelay?(seconds: number): void;
  setVRProjection?(half: boolean, fisheye?: boolean, sideBySide?: boolean, stereographic?: boolean): void;
  destroy(): void;
}

/** Everything the controller builds per medium. */
export interface EngineFactories {
  /** Time and turns for the controller; the platform's when absent. */
  scheduler?: Scheduler;
  /** `isolated`: on an engine instance of its own (the background duration rescan). */
  createDemuxer(source: MediaSource, options?: { isolated?: boolean }): DemuxerPort;
  createVideoDecoder(forceSoftware: boolean): VideoDecoderPort;
  createAudioDecoder(): AudioDecoderPort;
  createAudioOutput(): AudioOutputPort;
  createRenderer(canvas: unknown, subtitleOverlay?: unknown): RendererPort;
  /** An engine instance of its own for the seek previews' thumbnail context; none: no previews. */
  createThumbnailModule?(): Promise<VexiModule>;
  /**
   * Gets that instance's module ready ahead of the first previews: compiled by `compile` (off the
   * page's thread) unless the page has it already, and its runtime script loaded.
   */
  prepareThumbnailModule?(compile: (url: string) => Promise<WebAssembly.Module>): Promise<void>;
}

export type { Track };
