// The playback controller: one instance per loaded medium. It opens the file
// through a FileSource and the demuxer, configures the decoders, the audio
// output and the renderer, and runs play, pause, mute, loop, the end of the
// medium and background operation. Moving the medium is the Pump's job,
// repositioning it the Seeker's.
import type { PcmBlock } from '../audio/pcm_block';
import { createLogger } from '../log';
import { messageOf } from '../message_of';
import { BufferingState } from '../pump/buffering_state';
import { Pump } from '../pump/pump';
import type { SphereView } from '../render/vr_camera';
import { Seeker, type SeekOptions } from '../seek/seeker';
import { FileSource, type FileLike, type RevokeRecord } from '../source/file_source';
import { DEFAULT_CACHE_MB, LRUCache } from '../source/lru_cache';
import type { TextCue } from '../subtitles/subtitle_cue';
import { SubtitleDecoder } from '../subtitles/subtitle_decoder';
import { Demuxer, type MediaInfo, type SubtitleTrack, type Track, type VideoTrack } from '../wasm/demuxer';
import { BackgroundTicker } from './background_ticker';
import { Clock } from './clock';
import type { AudioDecoderPort, AudioOutputPort, DecodedFrame, DemuxerPort, EngineFactories, RendererPort, VideoDecoderPort } from './engine_ports';
import { EngineCallQueue } from './engine_call_queue';
import { EventEmitter } from './event_emitter';
import { PlayerStateManager, type PlayerState } from './player_state';
import { PreviewPipeline } from './preview_pipeline';
import { playbackNeedOf } from './preview_yield';
import { playerStats, type StatRow } from './player_stats';
import { SubtitlePrefetch } from './subtitle_prefetch';
import type { ThumbnailWorker } from './thumbnail_worker';
import { platformScheduler, type Scheduler } from './scheduler';
import { TrackManager } from './track_manager';
import { WakeLock } from './wake_lock';

const log = createLogger('VexiPlayer');

const TAIL_MIN_GAP_S = 1;
const RESCAN_DELAY_MS = 3_000;
/** Longest the file's preload waits for an idle moment after the first landing. */
const PRELOAD_RELEASE_WAIT_MS = 500;
const MAX_AUDIO_RECOVERIES = 3;
const UNMUTE_SETTLE_MS = 400;
const FOREGROUND_NO_DUCK_MS = 3_000;
const MOBILE_UA = /Android|iPhone|iPod|Mobile|Opera Mini|IEMobile|BlackBerry/;

/** " (<codec>, <codec>)" of the streams that cannot be decoded, for messages; empty for none. */
function unplayableStreams(...tracks: Array<Track | null>): string {
  const codecs = tracks.filter((t): t is Track => t !== null).map((t) => (t.codec && t.codec !== 'none' ? t.codec : `unknown ${t.type} codec`));
  return codecs.length ? ` (${codecs.join(', ')})` : '';
}

export interface PlayerConfig {
  source: { type: 'file'; file: FileLike };
  decoder?: 'auto' | 'software';
  cache?: { type: 'lru'; maxSizeMB?: number };
  renderer?: 'canvas';
  canvas?: unknown;
  /** The element the renderer draws captions into. */
  subtitleOverlay?: unknown;
  enablePreviews?: boolean;
  frameRate?: number;
  forceStreamDemux?: boolean;
  /** The engine's parts; the element passes the browser ones. */
  engine: EngineFactories;
  scheduler?: Scheduler;
  /** Network sources only: whether the `online` event re-seeks. A file never does. */
  isNetworkSource?: boolean;
}

export function isMobileDevice(): boolean {
  const nav = globalThis.navigator as (Navigator & { userAgentData?: { mobile?: boolean } }) | undefined;
  if (!nav) return false;
  if (nav.userAgentData?.mobile) return true;
  const ua = nav.userAgent ?? '';
  return MOBILE_UA.test(ua) || (/Macintosh/.test(ua) && (nav.maxTouchPoints ?? 0) > 1);
}

export class VexiPlayer extends EventEmitter {
  readonly config: PlayerConfig;
  readonly scheduler: Scheduler;
  readonly cache: LRUCache;
  readonly trackManager = new TrackManager();
  readonly clock: Clock;
  readonly stateManager = new PlayerStateManager();
  /** The engine's suspending calls, one after another. */
  readonly engineCalls = new EngineCallQueue(() => this.destroyed);
  /** What the pump and the seeker share about the medium in motion. */
  readonly buffering = new BufferingState();
  readonly pump: Pump;
  readonly seeker: Seeker;
  source: FileSource | null = null;
  demuxer: DemuxerPort | null = null;
  videoDecoder: VideoDecoderPort | null = null;
  audioDecoder: AudioDecoderPort;
  audioRenderer: AudioOutputPort;
  videoRenderer: RendererPort | null = null;
  /** Decodes the active subtitle track; idle while none is active. */
  readonly subtitleDecoder = new SubtitleDecoder();
  readonly subtitlePrefetch = new SubtitlePrefetch(this);
  /** Seconds the subtitles are shown later than their time (earlier when negative). */
  subtitleDelay = 0;
  mediaInfo: MediaInfo | null = null;
  fileSize = -1;
  startTime = 0;
  seekKeyframeOffset = 0;
  wasPlayingBeforeRebuffer = false;
  isBackgrounded: boolean;
  isPiPActive = false;
  muted = false;
  volume = 1;
  disableAudio = false;
  _bindAV = true;
  _backgroundPlay = false;
  _audioOnly = false;
  _loopEnabled = false;
  _loopCount = 0;
  /** Notices already sent for this load. */
  private readonly noticesSent = new Set<string>();
  _playStartTime = 0;
  bufferedRangeStart = 0;
  destroyed = false;
  /** Seconds at which the picture ends before the medium (audio-only tail), or infinity. */
  _videoTailStart = Number.POSITIVE_INFINITY;
  /** Seconds at which the sound ends before the medium (video-only tail), or infinity. */
  _audioTailStart = Number.POSITIVE_INFINITY;
  /** Networked sources re-seek when the browser comes back online; files never do. */
  readonly isNetworkSource: boolean;
  /** A phone or tablet: smaller picture queues, and a hidden page pauses. */
  readonly onMobile = isMobileDevice();
  private audioRecoveries = 0;
  private audioRecovering = false;
  private rescanTimer: ReturnType<typeof setTimeout> | null = null;
  private rescanDemuxer: DemuxerPort | null = null;
  private unmuteTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly ticker: BackgroundTicker;
  private readonly wakeLock: WakeLock;
  private readonly lifetime = new AbortController();
  private readonly onVisibility = () => this.handleVisibilityChange();
  private readonly onOnline = () => this.handleOnline();

  constructor(config: PlayerConfig) {
    super();
    this.config = config;
    this.scheduler = config.scheduler ?? config.engine.scheduler ?? platformScheduler;
    this.isNetworkSource = config.isNetworkSource ?? false;
    this.cache = new LRUCache(config.cache?.maxSizeMB ?? DEFAULT_CACHE_MB);
    this.clock = new Clock(() => this.scheduler.now() / 1000);
    this.isBackgrounded = this.scheduler.isHidden();
    this.audioDecoder = config.engine.createAudioDecoder();
    this.audioRenderer = config.engine.createAudioOutput();
    if (config.canvas) {
      this.videoDecoder = config.engine.createVideoDecoder(config.decoder === 'software');
      this.videoRenderer = config.engine.createRenderer(config.canvas, config.subtitleOverlay ?? null);
      this.videoRenderer.setSubtitleTimeSource?.(() => this.clock.getTime());
      this.videoRenderer.setPictureSuspended?.(this._audioOnly);
      this.videoRenderer.setOnPerformanceDegrade?.(() => this.videoDecoder?.setPerformanceSkip?.(true));
      this.videoRenderer.setShouldMeasurePerf?.(() => !this.isPictureHidden());
      this.videoRenderer.setOnCropChange?.((crop) => this.emit('cropChange', crop));
      this.videoRenderer.setVideoBacklogProvider?.(() => (this.videoDecoder?.isWaitingForKeyframe ? 0 : this.videoDecoder?.queueSize ?? 0));
      this.videoRenderer.setAudioTimeProvider(
        () => this.audioRenderer.getAudioClock(),
        () => this.audioRenderer.hasHealthyBuffer(),
        () => (this.hasPlayableAudio() ? this.audioRenderer.expectedStartLead() : 0),
      );
    }
    this.clock.setAudioProvider(this.audioRenderer);
    this.pump = new Pump(this);
    this.seeker = new Seeker(this);
    this.wireDecoders();
    this.stateManager.on('change', (state: PlayerState) => this.emit('stateChange', state));
    this.trackManager.on('tracksChange', (tracks: Track[]) => this.emit('tracksChange', tracks));
    this.trackManager.on('audioTrackChange', (track) => this.reconfigureAudioTrack(track.id));
    this.trackManager.on('subtitleTrackChange', (track: SubtitleTrack | null) => this.emit('subtitleTrackChange', track));
    this.ticker = new BackgroundTicker(() => this.backgroundTick());
    this.wakeLock = new WakeLock(() => !this.scheduler.isHidden() && this.isState('playing', 'buffering'));
    if (typeof document !== 'undefined') document.addEventListener('visibilitychange', this.onVisibility, { signal: this.lifetime.signal });
    if (typeof window !== 'undefined') window.addEventListener('online', this.onOnline, { signal: this.lifetime.signal });
  }

  private wireDecoders(): void {
    this.videoDecoder?.setOnFrame((frame: DecodedFrame) => this.pump.handleVideoFrame(frame));
    this.videoDecoder?.setOnError((error) => {
      log.error('Video decoder error', error);
      this.emit('error', error instanceof Error ? error : new Error(`Video decoder error: ${String(error)}`));
    });
    this.wireAudioDecoder(this.audioDecoder);
  }

  private wireAudioDecoder(decoder: AudioDecoderPort): void {
    decoder.setOnPCM((block: PcmBlock) => {
      this.pump.noteDecoded();
      if (this.buffering.seekTargetTime >= 0 && block.timestamp / 1e6 + block.numberOfFrames / block.sampleRate < this.buffering.seekTargetTime) return;
      this.audioRenderer.renderPCM(block);
    });
    decoder.setOnError((error) => {
      log.error('Audio decoder error', error);
      this.emit('error', error instanceof Error ? error : new Error(`Audio decoder error: ${String(error)}`));
    });
    decoder.setOnBroken(() => void this.recoverAudio());
  }

  // ---- queries -------------------------------------------------------------

  getState(): PlayerState { return this.stateManager.state; }
  isState(...states: PlayerState[]): boolean { return states.includes(this.stateManager.state); }
  getDuration(): number { return this.mediaInfo?.duration ?? 0; }
  /** " (<codec>, <codec>)" of the active picture and sound streams, for messages. */
  activeStreamCodecs(): string { return unplayableStreams(this.activeVideoTrack(), this.trackManager.getActiveAudioTrack()); }
  getCurrentTime(): number { return Math.max(0, this.clock.getTime() - this.startTime - this.seekKeyframeOffset); }
  getVolume(): number { return this.volume; }
  getMuted(): boolean { return this.muted; }
  isLoopEnabled(): boolean { return this._loopEnabled; }
  getLoopCount(): number { return this._loopCount; }
  isFileSource(): boolean { return true; }
  isFileSourcePreloadComplete(): boolean { return this.source?.isPreloadComplete() ?? false; }
  getSourceFailure(): string | null { return null; }
  isSeekTargetBuffered(): boolean { return true; }
  getBufferedTime(): number { return this.getDuration(); }
  getBufferEndTime(): number { return this.getDuration(); }
  getBufferedRangeStart(): number { return this.bufferedRangeStart; }
  getBufferEndBytes(): number { return -1; }
  getMediaInfo(): MediaInfo | null { return this.mediaInfo; }
  getMetadataTitle(): string { return this.mediaInfo?.metadata.title ?? ''; }
  getChapters() { return this.mediaInfo?.chapters ?? []; }
  getTracks(): Track[] { return this.trackManager.getTracks(); }
  getVideoTracks() { return this.trackManager.getVideoTracks(); }
  getAudioTracks() { return this.trackManager.getAudioTracks(); }
  getSubtitleTracks() { return this.trackManager.getSubtitleTracks(); }
  selectAudioTrack(id: number): boolean { return this.trackManager.selectAudioTrack(id); }
  getActiveSubtitleTrack(): SubtitleTrack | null { return this.trackManager.getActiveSubtitleTrack(); }
  hasAudibleSource(): boolean { return this.trackManager.getAudioTracks().length > 0; }
  isSoftwareDecoding(): boolean { return this.videoDecoder?.isSoftware ?? false; }
  softwareDecodeReason(): string | null { return this.videoDecoder?.softwareReason ?? null; }

  isPlaybackIntended(): boolean {
    return this.isState('playing') || (this.isState('buffering', 'seeking') && (this.wasPlayingBeforeRebuffer || this.seeker.wasPlayingBeforeSeek));
  }

  /** There is an active audio track the output actually plays. */
  hasPlayableAudio(): boolean {
    return !this.disableAudio && this.trackManager.getActiveAudioTrack() !== null && !this.audioRenderer.isDroppingAudio();
  }

  activeVideoTrack(): VideoTrack | null {
    return this.trackManager.getActiveVideoTrack();
  }

  /** Frame rate for decisions: the override, the track's, else 24. */
  videoFps(): number {
    return this.config.frameRate && this.config.frameRate > 0 ? this.config.frameRate : this.activeVideoTrack()?.frameRate || 24;
  }

  hasPicture(): boolean {
    return this.videoRenderer !== null && this.activeVideoTrack() !== null && !this._audioOnly;
  }

  /** The picture pipeline is stopped: a hidden page outside picture-in-picture. */
  isPictureHidden(): boolean {
    return this.isBackgrounded && !this.isPiPActive;
  }

  getCachedTimeRanges(): Array<[number, number]> {
    const duration = this.getDuration();
    if (!this.source || !(this.source.size > 0) || !(duration > 0)) return [];
    const size = this.source.size;
    return this.cache.getCachedRanges(this.source.getKey()).map(({ offset, length }) => [
      Math.max(0, Math.min(duration, (offset / size) * duration)),
      Math.max(0, Math.min(duration, ((offset + length) / size) * duration)),
    ]);
  }

  getRenderHealth() {
    return {
      framesPresented: this.videoRenderer?.getFrameStats().presented ?? 0,
      sourceFps: this.activeVideoTrack()?.frameRate || 30,
      hostContended: this.videoRenderer?.isHostContended() ?? false,
    };
  }

  /** The rows of the element's statistics panel, each only when known. */
  getStats(): StatRow[] {
    return playerStats(this);
  }

  getCacheStats() {
    return {
      size: this.cache.getSize(),
      maxSize: this.cache.getMaxSize(),
      entries: this.cache.getEntryCount(),
      utilization: this.cache.getUtilization(),
      disk: this.source?.getDiskStats() ?? null,
    };
  }

  // ---- load ----------------------------------------------------------------

  async load(): Promise<void> {
    if (!this.stateManager.is('idle')) throw new Error('Player must be idle to load');
    this.seeker.resetForLoad();
    this._loopCount = 0;
    this.bufferedRangeStart = 0;
    this.stateManager.setState('loading');
    this.emit('loadStart');
    try {
      this.audioRenderer.reset();
      this.videoRenderer?.clearQueue();
      const source = new FileSource(this.config.source.file, this.cache);
      source.setFullFilePreload(!isMobileDevice());
      // The whole-file preload would compete with the reads of the open and the first picture.
      source.holdPreload();
      this.wireSource(source);
      this.source = source;

      this.demuxer = this.config.engine.createDemuxer(source);
      this.mediaInfo = await this.demuxer.open();
      this.checkAlive();
      this.fileSize = await source.getSize();
      const bindings = this.demuxer.getBindings();
      this.videoDecoder?.setBindings(bindings);
      this.audioDecoder.setBindings(bindings);
      this.subtitleDecoder.setBindings(bindings);

      this.trackManager.setTracks(this.mediaInfo.tracks);
      this.refuseProtected();
      await this.configureDecoders();
      this.checkAlive();

      this.startTime = this.mediaInfo.startTime || 0;
      this.seekKeyframeOffset = 0;
      this.clock.setDuration(this.mediaInfo.duration + this.startTime);
      this.clock.seek(this.startTime);
      this.noteTrackTails();

      this.emit('durationChange', this.mediaInfo.duration);
      await this.pump.prebuffer();
      this.checkAlive();
      // The renderer's set-up (its graphics context and programs) runs while the first picture decodes.
      this.configureRenderer();
      // Encryption often shows only on the packets (the first ones are read by now).
      this.refuseProtected();
      this.stateManager.setState('ready');
      this.emit('loadEnd');
      if (!(this.mediaInfo.duration > 0)) this.scheduleDurationRescan();
      log.info(`Loaded: duration=${this.mediaInfo.duration}s, tracks=${this.mediaInfo.tracks.length}`);
    } catch (error) {
      if (!this.destroyed) {
        this.stateManager.setState('error');
        this.emit('error', error);
      }
      throw error;
    }
  }

  /**
   * The first landing has its picture (or sound): the held preload of the file starts in the page's
   * next idle moment, after that picture's first draw, which its reads and copies would hold back,
   * and a subtitle pass asked for during the load runs.
   */
  firstLandingDone(): void {
    this.subtitlePrefetch.landed();
    const source = this.source;
    if (!source) return;
    if (typeof requestIdleCallback === 'function') {
      requestIdleCallback(() => source.releasePreload(), { timeout: PRELOAD_RELEASE_WAIT_MS });
    } else setTimeout(() => source.releasePreload(), 0);
  }

  /** Encrypted media cannot be decrypted here: their bytes would decode to noise. */
  private refuseProtected(): void {
    if (this.demuxer?.getBindings()?.isEncrypted()) {
      throw new Error("This video is protected and can't be played here: its streams are encrypted");
    }
  }

  private checkAlive(): void {
    if (this.destroyed) throw Object.assign(new Error('Load aborted: player destroyed'), { name: 'AbortError' });
  }

  private wireSource(source: FileSource): void {
    source.setOnRevoked((record: RevokeRecord) => {
      log.error(`File handle revoked: ${record.reason}`);
      this.emit('filerevoked', record);
    });
    source.setOnPreloadComplete(() => this.emit('preloadcomplete'));
  }

  /**
   * Sets up a decoder for the active picture and sound streams. A medium of which neither can be
   * decoded fails the load; a picture that cannot be decoded beside sound that can leaves the sound
   * playing on its own, and sound that cannot be decoded leaves the picture playing: either with a
   * notice, once.
   */
  private async configureDecoders(): Promise<void> {
    const video = this.activeVideoTrack();
    let pictureOk = false;
    if (video && this.videoDecoder) {
      try {
        pictureOk = await this.videoDecoder.configure(video, video.extradata ?? null, this.config.frameRate ?? 0);
      } catch (error) {
        log.error('Failed to configure video decoder', error);
      }
      if (!pictureOk) log.error('Failed to configure video decoder');
    }
    const audio = this.trackManager.getActiveAudioTrack();
    const soundOk = audio !== null && await this.configureAudioOutputFor(audio.id);
    if (soundOk) this.applyStreamDiscard();
    const undecodable = unplayableStreams(video && !pictureOk ? video : null, audio && !soundOk ? audio : null);
    if (!pictureOk && !soundOk) {
      throw new Error(`Unsupported format: no stream of this file can be decoded here${undecodable}`);
    }
    if (video && !pictureOk) {
      // Played as sound alone: the picture's packets are not read any more.
      this.trackManager.dropActiveVideo();
      this.setStreamDiscard(video.id, true);
      this.notice(`The picture of this file can't be shown here${undecodable}; playing the sound only.`);
    } else if (audio && !soundOk) {
      this.setStreamDiscard(audio.id, true);
      this.notice(`The sound track of this file can't be played here${undecodable}.`);
    }
  }

  private configureRenderer(): void {
    const video = this.activeVideoTrack();
    if (!video) return;
    this.videoRenderer?.configure(video.width, video.height, video.colorPrimaries, video.colorTransfer,
      this.config.frameRate || video.frameRate, video.rotation, video.isHDR, video.pixelFormat);
  }

  /** Emits `notice` once per text and load: something the user should know that is not an error. */
  notice(text: string): void {
    if (this.noticesSent.has(text)) return;
    this.noticesSent.add(text);
    log.warn(text);
    this.emit('notice', text);
  }

  private setStreamDiscard(stream: number, discard: boolean): void {
    if (this.demuxer?.setStreamDiscard) this.demuxer.setStreamDiscard(stream, discard);
    else this.demuxer?.getBindings()?.setStreamDiscard(stream, discard);
  }

  private async configureAudioOutputFor(trackId: number): Promise<boolean> {
    const audio = this.trackManager.getAudioTracks().find((t) => t.id === trackId);
    if (!audio) return false;
    try {
      const multichannel = this.isMultichannelOutput(audio);
      this.audioDecoder.setDownmix(!multichannel);
      if (!this.audioDecoder.configure(audio, audio.extradata ?? null)) throw new Error('the audio decoder refused the track');
      if (multichannel) log.info(`Multichannel passthrough: source ${audio.channels}ch, destination supports ${this.audioRenderer.getMaxChannelCount()}ch`);
      this.audioRenderer.setOutputChannelCount(multichannel ? audio.channels : 2);
      this.audioRenderer.configure(audio.sampleRate, multichannel ? audio.channels : Math.min(2, audio.channels || 2));
      if ((await this.audioRenderer.init()) === false) throw new Error('the audio output could not be initialised');
      return true;
    } catch (error) {
      // The picture plays on without sound rather than the whole medium failing.
      log.error('Failed to configure audio decoder', error);
      this.disableAudio = true;
      return false;
    }
  }

  /** More than two channels that the output can take: decoded without downmix. */
  private isMultichannelOutput(audio: { channels: number }): boolean {
    return audio.channels > 2 && this.audioRenderer.getMaxChannelCount() >= audio.channels;
  }

  /** Every audio stream but the active one is discarded in the demuxer. */
  private applyStreamDiscard(): void {
    const active = this.trackManager.getActiveAudioTrack()?.id;
    for (const track of this.trackManager.getAudioTracks()) this.setStreamDiscard(track.id, track.id !== active);
  }

  private async reconfigureAudioTrack(id: number): Promise<void> {
    log.info(`Audio track changed to track ${id}, reconfiguring decoder`);
    this.audioDecoder.close();
    this.audioDecoder = this.config.engine.createAudioDecoder();
    this.wireAudioDecoder(this.audioDecoder);
    this.audioDecoder.setBindings(this.demuxer?.getBindings() ?? null);
    const audio = this.trackManager.getActiveAudioTrack();
    // The new decoder keeps a multichannel track's channels where the output can take them.
    const multichannel = audio !== null && this.isMultichannelOutput(audio);
    this.audioDecoder.setDownmix(!multichannel);
    if (!audio || !this.audioDecoder.configure(audio, audio.extradata ?? null)) {
      log.error(`Failed to reconfigure audio decoder for track ${id}`);
      return;
    }
    this.audioRenderer.setOutputChannelCount(multichannel ? audio.channels : 2);
    this.buffering.lastAudioSwitchAt = this.scheduler.now();
    log.info(`Audio decoder reconfigured for track ${id}: ${audio.codec} ${audio.sampleRate}Hz ${audio.channels}ch`);
    this.applyStreamDiscard();
  }

  private noteTrackTails(): void {
    const duration = this.getDuration();
    const video = this.activeVideoTrack();
    const audio = this.trackManager.getActiveAudioTrack();
    this._videoTailStart = Number.POSITIVE_INFINITY;
    this._audioTailStart = Number.POSITIVE_INFINITY;
    if (!(duration > 0)) return;
    if (video?.duration && video.duration < duration - TAIL_MIN_GAP_S) {
      this._videoTailStart = this.startTime + video.duration;
      log.info(`Video track ends at ${this._videoTailStart.toFixed(2)}s of a ${duration.toFixed(2)}s file — audio plays on past the last frame`);
    }
    if (video && audio?.duration && audio.duration < duration - TAIL_MIN_GAP_S) {
      this._audioTailStart = this.startTime + audio.duration;
      log.info(`Audio track ends at ${this._audioTailStart.toFixed(2)}s of a ${duration.toFixed(2)}s file — the picture plays on past the last sample`);
    }
  }

  /** Past the end of the picture: only the sound is left. */
  inAudioOnlyTail(time = this.clock.getTime()): boolean {
    return time >= this._videoTailStart;
  }

  /** Past the end of the sound: only the picture is left. */
  inVideoOnlyTail(time = this.clock.getTime()): boolean {
    return time >= this._audioTailStart;
  }

  /**
   * A medium without a duration is scanned once more, 3 s after the load, by a second source on
   * the same cache (secondary: it yields to playback reads) in an engine instance of its own.
   */
  private scheduleDurationRescan(): void {
    const source = this.source;
    if (!source) return;
    this.rescanTimer = setTimeout(() => {
      this.rescanTimer = null;
      void this.rescanDuration(source);
    }, RESCAN_DELAY_MS);
  }

  private async rescanDuration(playbackSource: FileSource): Promise<void> {
    const budget = Demuxer.durationRescanBudgetMs(playbackSource.getKey(), playbackSource.size);
    if (budget === null) {
      log.debug("Duration rescan: source isn't worth a full pass");
      return;
    }
    log.info(`Duration rescan: scanning in the background (budget ${Math.round(budget / 1000)}s)`);
    const started = Date.now();
    const source = new FileSource(this.config.source.file, this.cache);
    source.markSecondary();
    this.wireSource(source);
    const scanner = this.config.engine.createDemuxer(source, { isolated: true });
    this.rescanDemuxer = scanner;
    try {
      await scanner.open();
      const found = this.destroyed ? 0 : await scanner.getBindings()?.scanDuration(budget) ?? 0;
      if (this.destroyed) return;
      if (found > 0 && this.mediaInfo && !(this.mediaInfo.duration > 0)) {
        this.mediaInfo.duration = found;
        this.clock.setDuration(found + this.startTime);
        this.emit('durationChange', found);
        log.info(`Duration rescan recovered ${found}s (${Date.now() - started}ms)`);
      } else log.info(`Duration rescan found nothing usable (${Date.now() - started}ms)`);
    } catch (error) {
      log.warn('Duration rescan failed (non-critical)', error);
    } finally {
      scanner.close();
      source.close();
      if (this.rescanDemuxer === scanner) this.rescanDemuxer = null;
    }
  }

  /**
   * The seek previews of the medium (the timeline panel's thumbnails), on a secondary source over
   * this controller's chunk cache; null without a moving picture or an engine for them.
   */
  createPreviewPipeline(maxWidth: number, worker?: ThumbnailWorker): PreviewPipeline | null {
    const createModule = this.config.engine.createThumbnailModule;
    const track = this.activeVideoTrack();
    if (this.destroyed || !createModule || this._audioOnly || !track) return null;
    return new PreviewPipeline({
      file: this.config.source.file,
      cache: this.cache,
      createModule: () => createModule(),
      maxWidth,
      worker,
      stream: {
        info: { index: track.id, codecName: track.codec, width: track.width, height: track.height, profile: track.profile, level: track.level },
        extradata: track.extradata ?? null,
      },
      playbackNeed: () => playbackNeedOf({
        state: this.stateManager.state,
        picturesQueued: this.videoRenderer?.getQueueSize() ?? 0,
        readWaiting: this.source?.demandReadWaiting() ?? false,
      }),
    });
  }

  /** Whether playback reads the file now or did a moment ago: loading, seeking, or a demand read of its source. */
  isReadingForPlayback(): boolean {
    return this.isState('loading', 'seeking') || (this.source?.readsOnDemand() ?? false);
  }

  /**
   * Gets the seek previews' engine module ready before they are asked for, compiled in `worker`
   * (a thumbnail worker the previews are then made with); false when this medium has no previews.
   * A failure is logged: the previews then load the module themselves.
   */
  async preparePreviews(worker: ThumbnailWorker): Promise<boolean> {
    const prepare = this.config.engine.prepareThumbnailModule;
    if (this.destroyed || !this.config.engine.createThumbnailModule || this._audioOnly || !this.activeVideoTrack()) return false;
    try {
      await prepare?.((url) => worker.compileModule(url));
    } catch (error) {
      log.info(`Seek previews not prepared ahead: ${messageOf(error)}`);
    }
    return true;
  }

  // ---- subtitles -----------------------------------------------------------

  /**
   * Makes a subtitle track of the medium the one whose cues the overlay shows, or none. The pump
   * hands the active track's packets to the subtitle decoder; with none active nothing is decoded.
   */
  selectSubtitleTrack(id: number | null): boolean {
    log.info(`selectSubtitleTrack called: trackId=${id}`);
    const previous = this.trackManager.getActiveSubtitleTrack();
    if (!this.trackManager.selectSubtitleTrack(id)) return false;
    this.subtitlePrefetch.forgetUnless(id);
    const track = this.trackManager.getActiveSubtitleTrack();
    if (track === previous) return true;
    this.videoRenderer?.clearSubtitles?.();
    this.subtitleDecoder.close();
    if (!track) {
      log.info('Disabling subtitles');
      return true;
    }
    const bindings = this.demuxer?.getBindings() ?? null;
    if (!bindings) log.warn('No bindings available from demuxer!');
    this.subtitleDecoder.setBindings(bindings, false);
    const video = this.activeVideoTrack();
    const configured = this.subtitleDecoder.configure({
      id: track.id, codec: track.codec, extradata: track.extradata ?? null,
      ...(video && video.width > 0 && video.height > 0 ? { plane: { width: video.width, height: video.height } } : {}),
    }, this.demuxer?.getExtradata(track.id) ?? null);
    if (!configured) {
      log.warn(`Could not configure subtitle decoder for track ${track.id} (${track.codec}) - codec may not be available in WASM build`);
      this.subtitleDecoder.close();
      this.trackManager.selectSubtitleTrack(null);
      return false;
    }
    this.subtitleDecoder.setOnCue((cue) => this.videoRenderer?.setSubtitleCues?.([cue]));
    if (this.subtitleDelay !== 0) void this.subtitlePrefetch.run();
    return true;
  }

  /**
   * A seek drops the cues shown so far; the packets read after it bring the new ones. A prefetched
   * list holds every cue of the stream and stays.
   */
  clearShownSubtitles(): void {
    const track = this.trackManager.getActiveSubtitleTrack();
    if (track && track.id !== this.subtitlePrefetch.prefetchedStream) this.videoRenderer?.clearSubtitles?.();
  }

  /** A delay other than 0 needs every cue of the text track: the stream is prefetched. */
  setSubtitleDelay(seconds: number): void {
    if (!Number.isFinite(seconds) || seconds === this.subtitleDelay) return;
    this.subtitleDelay = seconds;
    this.videoRenderer?.setSubtitleDelay?.(seconds);
    if (seconds !== 0) void this.subtitlePrefetch.run();
  }

  getSubtitleDelay(): number { return this.subtitleDelay; }

  /** Every cue of the active text track, prefetching the stream first; an image track has none. */
  async getAllSubtitleCues(): Promise<TextCue[]> {
    const track = this.trackManager.getActiveSubtitleTrack();
    if (!track || track.subtitleType !== 'text') return [];
    if (!(await this.subtitlePrefetch.run())) throw new Error(`Could not read the cues of subtitle stream ${track.id}`);
    return this.videoRenderer?.getAllCues?.() ?? [];
  }

  // ---- transport -----------------------------------------------------------

  async play(): Promise<void> {
    if (!this.stateManager.canPlay) {
      log.warn('Cannot play in current state');
      return;
    }
    const state = this.getState();
    if (state === 'buffering' || state === 'seeking') {
      this.wasPlayingBeforeRebuffer = true;
      log.info(`Play requested during ${state} — will resume when ready`);
      return;
    }
    if (state === 'ended') {
      if (this._loopEnabled) this.countLoopTurn();
      void this.wakeLock.request();
      this.seeker.wasPlayingBeforeSeek = true;
      this._playStartTime = this.scheduler.now();
      try {
        await this.seeker.seek(0, { suppressSpinner: true, preservePlaying: true });
      } catch (error) {
        log.error('Failed to seek to start on replay', error);
      }
      return;
    }
    if (this._playStartTime === 0 && this.clock.getTime() <= this.startTime + 1) {
      void this.wakeLock.request();
      this.seeker.wasPlayingBeforeSeek = true;
      try {
        await this.seeker.seek(0, { internal: true, suppressSpinner: true, preservePlaying: true });
        this._playStartTime = this.scheduler.now();
      } catch (error) {
        log.error('First-play seek failed', error);
      }
      return;
    }
    await this.startPlayback();
  }

  /** Starts the outputs and the pump from where the clock stands (play from ready or paused). */
  async startPlayback(): Promise<void> {
    const clockTime = this.clock.getTime();
    const head = this.videoRenderer?.getHeadFrameTime() ?? -1;
    const pictureAligned = head >= 0 && head <= clockTime + 0.25;
    if (this._playStartTime === 0 || (this.seeker.demuxerAheadOfClock && !pictureAligned)) {
      if (!(await this.seeker.realignDemuxerToClock(clockTime))) return;
    } else {
      void this.audioRenderer.play();
      this.videoRenderer?.dropStaleFrames(clockTime, 0.2);
    }
    this.seeker.demuxerAheadOfClock = false;
    this.videoRenderer?.startPresentationLoop();
    this.clock.start();
    if (this._playStartTime === 0) this._playStartTime = this.scheduler.now();
    if (!this.stateManager.setState('playing')) {
      log.warn(`Cannot transition to playing from state: ${this.getState()}`);
      this.clock.pause();
      return;
    }
    this.pump._resumeToPlayPending = false;
    void this.wakeLock.request();
    if (this.scheduler.isHidden() && !this.isPiPActive) this.enterBackground();
    this.pump.start();
    log.info('Playing');
  }

  pause(): void {
    if (!this.stateManager.canPause) {
      log.warn('Cannot pause in current state');
      return;
    }
    const state = this.getState();
    this.wasPlayingBeforeRebuffer = false;
    if (state === 'seeking') {
      this.seeker.wasPlayingBeforeSeek = false;
      this.wakeLock.release();
      this.clock.pause();
      this.audioRenderer.pause();
      this.videoRenderer?.stopPresentationLoop();
      this.ticker.stop();
      return;
    }
    if (state === 'playing') {
      this.wakeLock.release();
      this.clock.pause();
    }
    this.audioRenderer.pause();
    this.videoRenderer?.stopPresentationLoop();
    this.stateManager.setState('paused');
    this.pump.stop();
    this.ticker.stop();
  }

  setVolume(volume: number): void {
    this.volume = volume;
    this.audioRenderer.setVolume(volume);
  }

  setMuted(muted: boolean): void {
    if (muted === this.muted) return;
    this.muted = muted;
    if (muted) {
      this.audioRenderer.mute();
      return;
    }
    const wasDropping = this.audioRenderer.isDroppingAudio();
    const at = this.getCurrentTime();
    const settled = this.audioRenderer.unmute();
    this.wakeLock.check();
    if (!wasDropping || !this.isState('playing')) return;
    // The output had thrown sound away: re-read from where the picture was at the tap.
    this.clock.setAudioProvider(null);
    let done = false;
    const resync = () => {
      if (done) return;
      done = true;
      if (this.unmuteTimer !== null) clearTimeout(this.unmuteTimer);
      this.unmuteTimer = null;
      if (this.muted || !this.isState('playing') || this.destroyed) return;
      log.info(`Unmute: audio was being dropped — re-reading from ${at.toFixed(2)}s (where the picture was at the tap) so it lands with it`);
      void this.seeker.seek(at, { internal: true, suppressSpinner: true, preservePlaying: true })
        .finally(() => this.clock.setAudioProvider(this.audioRenderer));
    };
    void settled.then(resync, resync);
    this.unmuteTimer = setTimeout(resync, UNMUTE_SETTLE_MS);
  }

  setLoop(on: boolean): void {
    if (on === this._loopEnabled) return;
    this._loopEnabled = on;
    if (!on) this.pump.discardLoopPreroll();
  }

  countLoopTurn(): void {
    this._loopCount++;
    this.emit('loop', { count: this._loopCount });
  }

  seek(time: number, options: SeekOptions = {}): Promise<void> {
    return this.seeker.seek(time, options);
  }

  setPlaybackRate(rate: number): void {
    this.seeker.setPlaybackRate(rate);
  }

  getPlaybackRate(): number {
    return this.clock.playbackRate;
  }

  resizeCanvas(width: number, height: number): void {
    this.videoRenderer?.resize?.(width, height);
    this.wakeLock.check();
  }

  setFitMode(mode: string): void { this.videoRenderer?.setFitMode?.(mode); }
  /** The user's rotation on top of the stream's own (the renderer's manual rotation). */
  setVideoRotation(degrees: number): void { this.videoRenderer?.setManualRotation?.(degrees); }
  getVideoRotation(): number { return this.videoRenderer?.getRotation?.() ?? 0; }
  /** The source is HDR, so the renderer's HDR output can be switched. */
  isHDRSupported(): boolean { return this.videoRenderer?.isHDRSupported?.() ?? false; }
  /** The renderer composites HDR itself, as Chromium-based browsers allow. */
  rendererCompositesHDR(): boolean { return this.videoRenderer?.hasNativeHDRSupport === true; }
  isHDREnabled(): boolean { return this.videoRenderer?.hdrEnabled ?? false; }
  setHDREnabled(on: boolean): void { this.videoRenderer?.setHDREnabled?.(on); }
  setStableAudio(on: boolean): void { this.audioRenderer.setStableAudio?.(on); }
  /** Black-bar cropping by the renderer; each crop it applies is emitted as `cropChange`. */
  setCropBars(on: boolean): void { this.videoRenderer?.setCropBars?.(on); }
  setAmbientMode(on: boolean): void { this.videoRenderer?.setAmbientMode?.(on); }
  /** Samples the picture's colours for the ambient glow. */
  sampleAmbientColors(): void { this.videoRenderer?.sampleAmbient?.(); }
  getStableAudio(): boolean { return this.audioRenderer.getStableAudio?.() ?? false; }

  /** The picture as a flat frame, the full sphere (360°) or its front half (180°). */
  setSphereView(view: SphereView): void {
    this.videoRenderer?.setVRProjection?.(view === 'half');
    this.videoRenderer?.setVR360?.(view !== 'none');
  }
  setBindAV(on: boolean): void { this._bindAV = on; }
  setBackgroundPlay(on: boolean): void { this._backgroundPlay = on; }

  /** Ends playback in "error" (the stuck-playback watchdog's last step). */
  failFatally(error: Error): void {
    if (this.isState('error')) return;
    log.error(`Fatal playback failure: ${error.message}`);
    if (this.stateManager.canPause) this.pause();
    this.stateManager.setState('error');
    this.emit('error', error);
  }

  // ---- end of the medium ---------------------------------------------------

  handleEnded(): void {
    log.info('Playback ended');
    this.wakeLock.release();
    this.clock.pause();
    this.audioRenderer.pause();
    // A clip shorter than the renderer's start lead (a single picture) ends before its picture came due.
    this.videoRenderer?.showLastQueued();
    this.videoRenderer?.stopPresentationLoop();
    this.pump.stop();
    let duration = this.getDuration();
    if (!this.activeVideoTrack() && this.mediaInfo) {
      const scheduledEnd = this.audioRenderer.getMaxScheduledMediaTime() - this.startTime;
      if (scheduledEnd > 0 && Math.abs(scheduledEnd - duration) > 0.1) {
        duration = scheduledEnd;
        this.mediaInfo.duration = duration;
        this.clock.setDuration(duration + this.startTime);
        this.emit('durationChange', duration);
      }
    }
    this.clock.seek(duration + this.startTime);
    this.emit('timeUpdate', duration);
    this.stateManager.setState('ended');
    this.emit('ended');
  }

  // ---- background operation ------------------------------------------------

  private enterBackground(): void {
    this.isBackgrounded = true;
    this.videoRenderer?.stopPresentationLoop();
    this.videoRenderer?.clearQueue();
    this.ticker.start();
  }

  private backgroundTick(): void {
    if (this.isState('playing', 'buffering') || this.seeker.waitingForVideoSync) this.pump.processLoop();
    if (this.isPiPActive) this.videoRenderer?.presentStep?.();
  }

  /** Playing, buffering, or seeking towards playing: the medium moves or is about to. */
  private isRolling(): boolean {
    return this.isState('playing', 'buffering') || (this.isState('seeking') && this.seeker.wasPlayingBeforeSeek);
  }

  private handleVisibilityChange(): void {
    if (this.destroyed) return;
    if (this.scheduler.isHidden()) {
      // The hidden rules hold in every state: a seek running now resumes on the background ticker.
      const rolling = this.isRolling();
      if (rolling && this.onMobile && !this.isPiPActive && !this._backgroundPlay) {
        this.pause();
        return;
      }
      this.isBackgrounded = true;
      if (rolling && (this.hasPlayableAudio() || this.isPiPActive)) this.ticker.start();
      if (!this.isPiPActive) {
        this.videoRenderer?.stopPresentationLoop();
        this.videoRenderer?.clearQueue();
      }
      if (rolling) void this.audioRenderer.resumeContext?.();
      return;
    }
    this.isBackgrounded = false;
    this.ticker.stop();
    this.wakeLock.check();
    if (!this.isRolling()) return;
    this.pump._foregroundRecoveryAt = this.scheduler.now();
    this.audioRenderer.suppressDuckFor?.(FOREGROUND_NO_DUCK_MS);
    void this.recoverForeground();
  }

  /** Back in the foreground: the audio context resumes first, then the picture catches up with the sound. */
  private async recoverForeground(): Promise<void> {
    await this.audioRenderer.resumeContext?.();
    if (this.destroyed || this.isBackgrounded || !this.isRolling()) return;
    if (this.audioRenderer.isBlockedSuspended() && !this.muted) {
      log.warn('AudioContext stuck suspended after foreground — pausing for user tap');
      this.pause();
      return;
    }
    if (this.isPiPActive) this.pump.processLoop();
    else if (this.isState('playing', 'buffering')) void this.seeker.resyncVideoToAudio('Foreground recovery');
    else this.videoRenderer?.startPresentationLoop();
    setTimeout(() => this.wakeLock.check(), 500);
  }

  /** Network sources only: a re-seek to the current time once the browser is back online. */
  private handleOnline(): void {
    if (!this.isNetworkSource || !this.isState('playing', 'buffering')) return;
    const at = this.getCurrentTime();
    log.info(`Network online — re-seeking to ${at.toFixed(2)}s for clean recovery`);
    this.seeker.seek(at).catch((error) => log.warn('Network recovery seek failed', error));
  }

  private async recoverAudio(): Promise<void> {
    if (this.audioRecovering || this.destroyed) return;
    if (this.audioRecoveries >= MAX_AUDIO_RECOVERIES) {
      log.warn(`Audio decode kept failing after ${this.audioRecoveries} re-alignments — leaving audio off`);
      return;
    }
    this.audioRecovering = true;
    this.audioRecoveries++;
    const at = this.clock.getTime();
    log.warn(`Audio decoder broken — re-aligning the audio source at ${at.toFixed(2)}s (attempt ${this.audioRecoveries})`);
    try {
      await this.audioDecoder.flush();
      this.audioRenderer.reset();
    } finally {
      this.audioRecovering = false;
    }
  }

  resetAudioRecoveries(): void {
    this.audioRecoveries = 0;
  }

  startBackgroundTickerIfHidden(): void {
    if (this.isPictureHidden()) this.ticker.start();
  }

  // ---- teardown ------------------------------------------------------------

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.lifetime.abort();
    this.wakeLock.release();
    this.clock.pause();
    this.pump.stop();
    this.seeker.destroy();
    this.ticker.destroy();
    if (this.rescanTimer !== null) clearTimeout(this.rescanTimer);
    this.rescanDemuxer?.close();
    if (this.unmuteTimer !== null) clearTimeout(this.unmuteTimer);
    this.pump.releaseHeldFrames();
    for (const close of [
      () => this.videoDecoder?.close(),
      () => this.audioDecoder.close(),
      () => this.subtitleDecoder.close(),
      () => this.videoRenderer?.destroy(),
      () => this.audioRenderer.destroy(),
      () => this.demuxer?.close(),
      () => this.source?.close(),
    ]) {
      try {
        close();
      } catch (error) {
        log.warn('Teardown step failed', error);
      }
    }
    this.trackManager.clear();
    this.stateManager.reset();
    this.mediaInfo = null;
    this.removeAllListeners();
    log.info('Player destroyed');
  }
}
