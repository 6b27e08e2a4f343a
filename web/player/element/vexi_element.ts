// `vexi-player`: the playback component as the page sees it. It mirrors the
// media element's interface over a VexiPlayer, draws on a canvas in its shadow
// tree, keeps the user's volume, mute and speed in a settings file, shows its
// error screen when a medium cannot be played and falls back to software
// decoding silently after a decoder error.
import { createLogger, LogLevel, setLogLevel } from '../log';
import type { PlayerState } from '../controller/player_state';
import { VexiPlayer } from '../controller/vexi_player';
import { sphereViewForProjection } from '../render/vr_camera';
import { messageOf } from '../message_of';
import { setWasmUrl } from '../wasm/loader';
import { prepareEngine } from './engine_preparation';
import { WasmBindings } from '../wasm/wasm_bindings';
import type { SubtitleTrack } from '../wasm/demuxer';
import {
  clamp, parseEngineList, parseLoopMode, parseNumber, parseProbeDuration, parseProbeSize, parseSoftwareAttribute, type EngineName, type LoopMode,
} from './attribute_parsing';
import { CaptionDrag } from './caption_drag';
import { captionProperties, localStore, readCaptionStyle } from './caption_style';
import { ELEMENT_CSS, ERROR_ICON } from './element_styles';
import { browserEngineFactories } from './engine_parts';
import {
  decideOutcome, initialisationErrorText, isDecoderError, mediaErrorCode, playbackErrorText, type ErrorText,
} from './error_messages';
import { registerInterfaceFont } from './interface_font';
import { handleShortcut, SHORTCUT_LIST, type ShortcutHost } from './keyboard_shortcuts';
import { indicatorWanted, LoadingIndicator } from './loading_indicator';
import { NoticeBanner } from './notice_banner';
import { MediaSessionLink } from './media_session';
import { PictureInPicture } from './picture_in_picture';
import { RememberedTracks } from './remembered_tracks';
import { settingsStore, type StoredSettings } from './settings_file';
import { ShortcutsPanel } from './shortcuts_panel';
import { StatsPanel } from './stats_panel';
import { StuckWatchdog } from './stuck_watchdog';
import { AdvanceSampler, StutterMonitor } from './stutter_monitor';
import { canvasOf, looksBlank } from './frame_capture';
import { PlayedRanges } from './played_ranges';
import { TimeRangeList } from './time_ranges';
import { TimelinePanel } from './timeline_panel';
import { TranscriptPanel } from './transcript_panel';

const log = createLogger('VexiElement');

export const VERSION = '0.4.1';
export const BUILD = 'slim';
const CACHE_MB = 520;
const PAUSE_ANNOUNCE_DELAY_MS = 80;
const ERROR_REPEAT_MS = 300;
const ARTWORK_TRIES = 30;
const ARTWORK_QUALITY = 0.85;
/** A capture this short holds no picture. */
const MIN_ARTWORK_URL_LENGTH = 512;
const TICK_WORK_MS = 250;
const PROGRESS_MIN_GROWTH_S = 0.25;
const FIT_MODES = ['contain', 'cover', 'fill', 'zoom'];

export interface MediaErrorRecord {
  code: number;
  message: string;
  /** True when the element is about to retry the medium in software decoding (no error screen follows). */
  softwareFallback: boolean;
}

/** The `error` event the element dispatches: `detail` is the error itself. */
export interface VexiErrorEvent extends CustomEvent<unknown> {
  /** True when a silent software fallback follows; false when the error is final (the screen shows). */
  readonly softwareFallback: boolean;
}

type Phase = 'init' | 'playback';

export class VexiElement extends HTMLElement {
  static get observedAttributes(): string[] {
    return ['engine', 'sw', 'wasmurl', 'playsinline', 'src', 'volume', 'playbackrate', 'muted', 'startat', 'loop', 'controls',
      'tabindex', 'objectfit', 'fps', 'hdr', 'stablevolume', 'cropbars', 'ambientmode', 'vr', 'subtitledelay',
      'probesize', 'probeduration'];
  }

  player: VexiPlayer | null = null;
  _src: File | null = null;
  _volume = 1;
  _muted = false;
  _playbackRate = 1;
  _loopMode: LoopMode = 'off';
  _startAt = 0;
  _sw: 'auto' | 'software' = 'auto';
  _controls = false;
  _playsinline = false;
  isLoading = false;
  _loadGeneration = 0;
  _engineTried = new Set<EngineName>();
  _isUnsupported = false;
  _pendingPlay = false;
  _pendingSeek: number | null = null;
  _userAcceptedSoftwareFallback = false;
  _swForcedForCurrentSource = false;
  /** The `sw` attribute as it read before the fallback forced software; disposal writes it back. */
  private swAttributeBeforeForce: string | null = null;
  /** The next initialisation is the software fallback's. */
  private softwareRetryPending = false;
  _playIntent = false;
  _playFired = false;
  _seekAnnouncedFor: number | null = null;
  _loadedDataFired = false;
  _canPlayThroughFired = false;
  _lastProgressBufferEnd = -1;
  _lastErrorAnnounced: string | null = null;
  _userHasUnmuted = false;
  _userChoseMute = false;
  _autoplayPendingVisible = false;
  _mediaError: MediaErrorRecord | null = null;
  /** HDR output as chosen (`h`, the settings file or the `hdr` attribute); null keeps the renderer's default, on. */
  _hdr: boolean | null = null;
  _stableVolume = false;
  /** Seconds the embedded subtitles are shown later (the `subtitledelay` attribute). */
  _subtitleDelay = 0;
  _cropBars = false;
  _ambientMode = false;
  _errorTitle = '';
  _errorMessage = '';
  readonly _storedChoice = new Map<string, string | null>();
  private readonly shadow: ShadowRoot;
  private readonly canvas: HTMLCanvasElement;
  private readonly poster: HTMLImageElement;
  private readonly captions: HTMLElement;
  private readonly captionDrag: CaptionDrag;
  private readonly transcript: TranscriptPanel;
  private readonly timeline: TimelinePanel;
  private readonly spinner: HTMLElement;
  private readonly errorScreen: HTMLElement;
  private readonly emptyState: HTMLElement;
  private readonly pipPlaceholder: HTMLElement;
  private readonly indicator: LoadingIndicator;
  private readonly watchdog: StuckWatchdog;
  private readonly mediaSession: MediaSessionLink;
  private readonly pip: PictureInPicture;
  private readonly statsPanel: StatsPanel;
  private readonly shortcutsPanel = new ShortcutsPanel(SHORTCUT_LIST);
  /** Audio and subtitle languages chosen with `b` and `v`, restored on later media. */
  private readonly rememberedTracks = new RememberedTracks();
  private readonly stutter = new StutterMonitor();
  private readonly advance = new AdvanceSampler();
  private lastStutterSample = 0;
  private playWithoutActivation = false;
  private unsubscribe: Array<() => void> = [];
  private pauseAnnounceTimer: ReturnType<typeof setTimeout> | null = null;
  private errorAnnounceTimer: ReturnType<typeof setTimeout> | null = null;
  private tickFrame: number | null = null;
  private lastTickWork = 0;
  private lastProgressAt = 0;
  private loadstartQueued = false;
  private seekInFlight = false;
  private latestSeekValue: number | null = null;
  private readonly playedRanges = new PlayedRanges();
  private lastVideoSize = '';
  private lastQualityHeight = -1;
  private audioStrip = false;
  private resizeObserver: ResizeObserver | null = null;
  private lastSize = '';
  private listeners: AbortController | null = null;
  private suppressSwReload = false;
  private hostSetSinceConnect = new Set<keyof StoredSettings>();
  private playedOnce = false;
  private contextLost: { time: number; playing: boolean } | null = null;
  private runStartAt = 0;
  private pseudoFullscreen = false;
  private reloadQueued = false;
  private snapshotShown = false;
  private readonly notice = new NoticeBanner();

  constructor() {
    super();
    setLogLevel(LogLevel.DEBUG);
    this.shadow = this.attachShadow({ mode: 'open' });
    const style = document.createElement('style');
    style.textContent = ELEMENT_CSS;
    this.canvas = document.createElement('canvas');
    const video = document.createElement('video');
    video.hidden = true;
    this.poster = document.createElement('img');
    this.poster.className = 'poster';
    this.poster.hidden = true;
    this.poster.alt = '';
    const cover = document.createElement('img');
    cover.className = 'cover';
    cover.hidden = true;
    cover.alt = '';
    this.captions = document.createElement('div');
    this.captions.className = 'captions';
    this.captions.setAttribute('aria-live', 'polite');
    const captionHint = document.createElement('div');
    captionHint.className = 'caption-hint';
    captionHint.setAttribute('aria-hidden', 'true');
    this.transcript = new TranscriptPanel({
      loadCues: () => this.player?.getAllSubtitleCues() ?? Promise.resolve([]),
      subtitleDelay: () => this._subtitleDelay,
      seek: (seconds) => { this.currentTime = seconds; },
    });
    this.timeline = new TimelinePanel({
      createPipeline: (maxWidth, worker) => this.player?.createPreviewPipeline(maxWidth, worker) ?? null,
      preparePipeline: (worker) => this.player?.preparePreviews(worker) ?? Promise.resolve(false),
      playbackReading: () => this.player?.isReadingForPlayback() ?? false,
      duration: () => this.duration,
      currentTime: () => this.currentTime,
      seek: (seconds) => { this.currentTime = seconds; },
    });
    this.captionDrag = new CaptionDrag({
      captions: this.captions, host: this, hint: captionHint,
      onClick: () => { if (this.player?.isFileSource()) void this.transcript.open(); },
    });
    this.spinner = document.createElement('div');
    this.spinner.className = 'spinner';
    this.spinner.setAttribute('role', 'status');
    this.spinner.setAttribute('aria-label', 'Loading video');
    this.spinner.hidden = true;
    const centre = document.createElement('button');
    centre.className = 'center-button';
    centre.hidden = true;
    this.errorScreen = document.createElement('div');
    this.errorScreen.className = 'error';
    this.errorScreen.hidden = true;
    this.errorScreen.innerHTML = `${ERROR_ICON}<div class="title"></div><div class="message"></div>
<div class="buttons"><button class="retry" type="button">Retry</button><button class="software" type="button" hidden>Try Software Decoding</button>
<button class="exit-fullscreen" type="button" hidden>Exit full screen</button></div>`;
    this.errorScreen.querySelector('.retry')!.addEventListener('click', () => this.load());
    this.errorScreen.querySelector('.software')!.addEventListener('click', () => this.enableSoftwareDecoding());
    this.errorScreen.querySelector('.exit-fullscreen')!.addEventListener('click', () => this.exitFullscreen());
    this.emptyState = document.createElement('div');
    this.emptyState.className = 'empty';
    this.emptyState.innerHTML = '<div>Nothing to Play</div><div>No media has been loaded</div>';
    this.emptyState.hidden = true;
    this.pipPlaceholder = document.createElement('div');
    this.pipPlaceholder.className = 'pip-placeholder';
    this.pipPlaceholder.hidden = true;
    this.pipPlaceholder.innerHTML = '<div>Playing in picture-in-picture</div><button type="button">Bring it back</button>';
    this.statsPanel = new StatsPanel({
      rows: () => [['Player', `${VERSION} (${BUILD})`], ...(this.player?.getStats() ?? [])],
      readSpeed: () => this.player?.getCacheStats().disk?.currentSpeed ?? null,
    });
    this.shadow.append(this.canvas, video, this.poster, cover, this.captions, captionHint, this.spinner, centre, this.notice.element,
      this.errorScreen, this.emptyState, this.pipPlaceholder, this.statsPanel.element, this.shortcutsPanel.element, this.transcript.element,
      this.timeline.element, style);
    this.indicator = new LoadingIndicator(this);
    this.watchdog = new StuckWatchdog({
      nudge: (time) => {
        const player = this.player;
        if (!player) return;
        player.seek(time).then(() => player.play()).catch((error) => log.warn('Nudge failed', error));
      },
      giveUp: (error) => this.player?.failFatally(error),
    });
    this.mediaSession = new MediaSessionLink({
      play: () => void this.play(),
      pause: () => this.pause(),
      seekRelative: (seconds) => { this.currentTime = Math.max(0, this.currentTime + seconds); },
      seekTo: (seconds) => void this.player?.seek(seconds),
    });
    this.pip = new PictureInPicture({
      canvas: this.canvas, overlay: this.captions, host: this,
      videoSize: () => ({ width: this.videoWidth, height: this.videoHeight }),
      paused: () => this.paused,
      togglePlay: () => (this.paused ? void this.play() : this.pause()),
      seekBy: (seconds) => { this.currentTime = Math.max(0, this.currentTime + seconds); },
      toggleMute: () => { this.muted = !this.muted; },
      time: () => ({ current: this.currentTime, duration: this.duration, bufferedEnd: this.duration }),
      resizeRenderer: (w, h) => this.player?.resizeCanvas(w, h),
      rotation: () => this.player?.getVideoRotation() ?? 0,
      setRotation: (degrees) => this.player?.setVideoRotation(degrees),
      setPipActive: (active) => { if (this.player) this.player.isPiPActive = active; },
      tick: () => this.tickWork(),
    });
    this.pip.setPlaceholder(this.pipPlaceholder);
    this.pipPlaceholder.querySelector('button')!.addEventListener('click', () => this.pip.close());
    this.addEventListener('keydown', (event) => handleShortcut(event, this.shortcutHost()));
    requestAnimationFrame(() => registerInterfaceFont());
  }

  // ---- connection ----------------------------------------------------------

  connectedCallback(): void {
    this.listeners?.abort();
    this.listeners = new AbortController();
    const signal = this.listeners.signal;
    const wasmurl = this.getAttribute('wasmurl');
    // Compiling the engine module and its first calls takes longer than anything else before
    // the first frame; it starts now, while the page is still handing over the source.
    if (wasmurl !== null) void prepareEngine(wasmurl);
    if (!this.hasAttribute('tabindex')) this.tabIndex = 0;
    this._controls = this.hasAttribute('controls');
    this.classList.toggle('vexi-no-controls', !this._controls);
    this._loopMode = parseLoopMode(this.getAttribute('loop'));
    this._startAt = parseNumber(this.getAttribute('startat'));
    this._sw = parseSoftwareAttribute(this.getAttribute('sw'));
    this.applyCaptionStyle();
    this.canvas.addEventListener('webglcontextlost', (event) => this.onContextLost(event), { signal });
    this.canvas.addEventListener('webglcontextrestored', () => void this.onContextRestored(), { signal });
    document.addEventListener('visibilitychange', () => this.onVisibilityChange(), { signal });
    document.addEventListener('fullscreenchange', () => this.onFullscreenChange(), { signal });
    if (typeof ResizeObserver === 'function') {
      this.resizeObserver = new ResizeObserver(() => this.onResize());
      this.resizeObserver.observe(this);
    } else window.addEventListener('resize', () => this.onResize(), { signal });
    if (typeof WebAssembly !== 'object') {
      this.showErrorScreen({ title: 'Browser not supported', message: "This player needs WebAssembly, which lite / proxy browsers (like Opera Mini) don't provide. Please open it in Chrome, Firefox, Safari, Edge, or full Opera." }, false);
      return;
    }
    if (!globalThis.crossOriginIsolated) log.warn('Page is not cross-origin isolated');
    this.hostSetSinceConnect.clear();
    if (this._src) void this.initializePlayer();
    void this.restoreSettings();
  }

  /** The viewer's stored caption style, as custom properties the caption lines inherit. */
  private applyCaptionStyle(): void {
    const style = readCaptionStyle(localStore());
    for (const [name, value] of Object.entries(captionProperties(style))) this.style.setProperty(name, value);
    this.captionDrag.setPosition(style.posX, style.posY);
  }

  disconnectedCallback(): void {
    this.listeners?.abort();
    this.listeners = null;
    this.resizeObserver?.disconnect();
    this.resizeObserver = null;
    this.clearTimers();
    this.pip.close();
    this.statsPanel.close();
    this.shortcutsPanel.close();
    this.transcript.close();
    this.captionDrag.cancelClick();
    this.destroyPlayer();
    this.isLoading = false;
  }

  attributeChangedCallback(name: string, old: string | null, value: string | null): void {
    if (old === value) return;
    switch (name) {
      case 'wasmurl':
        setWasmUrl(value);
        break;
      case 'sw':
        this._sw = parseSoftwareAttribute(value);
        if (!this.suppressSwReload && this.isConnected && this._src) this.queueReload();
        break;
      case 'playsinline':
        this._playsinline = value !== null;
        break;
      case 'controls':
        this._controls = value !== null;
        this.classList.toggle('vexi-no-controls', !this._controls);
        break;
      case 'startat':
        this._startAt = parseNumber(value);
        break;
      case 'objectfit':
        this.applyFitMode();
        break;
      // The engine's probe limits are shared by every element; the next opening uses them.
      case 'probesize':
        WasmBindings.probeBytes = parseProbeSize(value);
        break;
      case 'probeduration':
        WasmBindings.probeAnalyzeMs = parseProbeDuration(value);
        break;
      case 'loop': {
        const mode = parseLoopMode(value);
        this.setLoopMode(mode);
        break;
      }
      case 'volume':
      case 'playbackrate':
      case 'muted':
        this.onChoiceAttribute(name, value);
        break;
      case 'hdr':
        this.setHdr(value !== null);
        break;
      case 'stablevolume':
        this.setStableVolume(value !== null);
        break;
      case 'cropbars':
        this.setCropBars(value !== null);
        break;
      case 'ambientmode':
        this.setAmbientMode(value !== null);
        break;
      case 'vr':
        this.applySphereView();
        break;
      case 'subtitledelay':
        this._subtitleDelay = parseNumber(value);
        this.player?.setSubtitleDelay(this._subtitleDelay);
        break;
      case 'tabindex':
        break;
      default:
        break;
    }
  }

  /** The host writing a value over one the element stored itself: the stored one is written back. */
  private onChoiceAttribute(name: string, value: string | null): void {
    if (this._storedChoice.has(name)) {
      const stored = this._storedChoice.get(name) ?? null;
      if (value === stored) return; // the element's own write, already applied
      const equal = stored !== null && value !== null && (stored === '' || value === '');
      if (!equal) {
        if (stored === null) this.removeAttribute(name);
        else this.setAttribute(name, stored);
        return;
      }
    }
    if (name === 'volume') this.applyVolume(clamp(parseNumber(value, 1), 0, 2));
    else if (name === 'playbackrate') this.applyRate(clamp(parseNumber(value, 1), 0.25, 2));
    else this.applyMuted(value !== null);
  }

  private queueReload(): void {
    if (this.reloadQueued) return;
    this.reloadQueued = true;
    queueMicrotask(() => {
      this.reloadQueued = false;
      if (!this.isConnected || !this._src) return;
      this.destroyPlayer();
      this._isUnsupported = false;
      this.hideErrorScreen();
      void this.initializePlayer();
    });
  }

  // ---- source --------------------------------------------------------------

  get src(): File | string | null {
    return this._src;
  }

  set src(value: File | string | null) {
    this.dispose();
    const label = value instanceof Blob ? (value as File).name ?? '' : value ?? '';
    this.announceLoadStart(String(label));
    if (value instanceof Blob) {
      this._src = value as File;
      this.removeAttribute('src');
      this._isUnsupported = false;
      this.hideErrorScreen();
      if (this.isConnected) void this.initializePlayer();
      return;
    }
    this.removeAttribute('src');
    this._src = null;
    if (value !== '' && value !== null && value !== undefined) log.warn('Only File sources are played by this build');
  }

  get currentSrc(): string {
    return typeof this.getAttribute('src') === 'string' ? this.getAttribute('src') ?? '' : '';
  }

  private announceLoadStart(src: string): void {
    if (this.loadstartQueued) return;
    this.loadstartQueued = true;
    queueMicrotask(() => { this.loadstartQueued = false; });
    this.fire('loadstart', { src });
  }

  /** Ends everything of the current source before a new one. */
  private dispose(): void {
    this._pendingPlay = false;
    this._autoplayPendingVisible = false;
    this.mediaSession.clear();
    this.destroyPlayer();
    if (this._swForcedForCurrentSource) {
      this._swForcedForCurrentSource = false;
      const before = this.swAttributeBeforeForce;
      this._sw = parseSoftwareAttribute(before);
      this.withoutSwReload(() => { if (before === null) this.removeAttribute('sw'); else this.setAttribute('sw', before); });
    }
    this.poster.hidden = true;
    this.snapshotShown = false;
    this._isUnsupported = false;
    this.hideErrorScreen();
    this.resetSourceMarks();
    this._engineTried.clear();
    // An error of the next source is never a repeat of this one's.
    this._lastErrorAnnounced = null;
  }

  private resetSourceMarks(): void {
    this.stutter.stop();
    this.stutter.afterNewSource(performance.now());
    this._loadedDataFired = false;
    this._canPlayThroughFired = false;
    this._lastProgressBufferEnd = -1;
    this._playFired = false;
    this._playIntent = false;
    this._seekAnnouncedFor = null;
    this.lastVideoSize = '';
    this.playedOnce = false;
    this.playedRanges.clear();
    this.classList.remove('vexi-vr360-active');
  }

  private destroyPlayer(): void {
    this.timeline.reset();
    this.stopTick();
    this.cancelPauseAnnouncement();
    for (const off of this.unsubscribe) off();
    this.unsubscribe = [];
    const player = this.player;
    this.player = null;
    player?.destroy();
    this.watchdog.reset();
    this.notice.hide();
  }

  private withoutSwReload(change: () => void): void {
    this.suppressSwReload = true;
    try {
      change();
    } finally {
      this.suppressSwReload = false;
    }
  }

  // ---- initialisation ------------------------------------------------------

  async initializePlayer(): Promise<void> {
    if (this._isUnsupported || !this._src || this.player || this.isLoading || !this.isConnected) return;
    const generation = ++this._loadGeneration;
    const softwareRetry = this.softwareRetryPending;
    this.softwareRetryPending = false;
    this.isLoading = true;
    this.emptyState.hidden = true;
    this.refreshIndicator();
    let player: VexiPlayer | null = null;
    try {
      const engines = parseEngineList(this.getAttribute('engine'));
      const engine = engines.find((name) => !this._engineTried.has(name)) ?? 'wasm';
      this._engineTried.add(engine);
      const factories = browserEngineFactories();
      if (generation !== this._loadGeneration) {
        log.debug('Init superseded before player creation — dropping');
        return;
      }
      log.info('Initializing VexiPlayer (Canvas Renderer Mode)');
      const fps = parseNumber(this.getAttribute('fps'));
      player = new VexiPlayer({
        source: { type: 'file', file: this._src }, decoder: this._sw, cache: { type: 'lru', maxSizeMB: CACHE_MB },
        renderer: 'canvas', canvas: this.canvas, subtitleOverlay: this.captions, enablePreviews: false, ...(fps > 0 ? { frameRate: fps } : {}),
        forceStreamDemux: engines[0] === 'wasm', engine: factories,
      });
      this.player = player;
      this.hideErrorScreen();
      this.connectPlayer(player);
      await player.load();
      if (!this.isConnected) {
        player.destroy();
        if (this.player === player) this.player = null;
        return;
      }
      if (generation !== this._loadGeneration) {
        log.debug('Init superseded during load — tearing it down');
        player.destroy();
        if (this.player === player) this.player = null;
        return;
      }
      if (player.softwareDecodeReason() === 'hardware-refused' && this._sw !== 'software' && this.getAttribute('sw') !== 'auto'
        && !this._userAcceptedSoftwareFallback) {
        this.handleUnsupportedVideo('Format Unsupported', "This video codec is not supported by your browser's hardware acceleration.");
        return;
      }
      if (!this._muted) player.setVolume(this._volume);
      player.setMuted(this._muted);
      player.setPlaybackRate(this._playbackRate);
      player.setSubtitleDelay(this._subtitleDelay);
      this.applyFitMode();
      if (this._hdr !== null) player.setHDREnabled(this._hdr);
      if (this._stableVolume) player.setStableAudio(true);
      if (this._cropBars) player.setCropBars(true);
      if (this._ambientMode) player.setAmbientMode(true);
      this.applySphereView();
      player.setBindAV(true);
      player.setBackgroundPlay(false);
      player.setLoop(this._loopMode === 'one');
      if (this._startAt > 0) {
        player.seek(this._startAt).catch((error) => log.warn('Failed to seek to start time', error));
      } else {
        const started = player;
        this.unsubscribe.push(started.once('seekcomplete', () => this.captureArtwork(started)));
        player.seek(0, { internal: true, suppressSpinner: true }).catch((error) => log.warn('Failed to seek to start time', error));
      }
      this.startTick();
      this.sendLoadingEvents();
    } catch (error) {
      const message = messageOf(error);
      if ((error as { name?: string })?.name === 'AbortError' || message.includes('aborted')) return;
      if (generation !== this._loadGeneration) {
        log.debug(`Init superseded, error not surfaced — ${message}`);
        player?.destroy();
        return;
      }
      log.error('Failed to initialize VexiPlayer', error);
      if (softwareRetry) this.failSoftwareRetry(error);
      else this.handleError(error, 'init');
    } finally {
      if (generation === this._loadGeneration) {
        this.isLoading = false;
        if (this._pendingPlay && !this._isUnsupported && this.player) {
          this._pendingPlay = false;
          this.player.play().then(() => this.checkBlockedSound(), (error) => log.warn('Pending play failed', error));
        }
        this.refreshIndicator();
      }
    }
  }

  private connectPlayer(player: VexiPlayer): void {
    const on = (event: string, listener: (...args: any[]) => void) => {
      this.unsubscribe.push(player.on(event, (...args: unknown[]) => {
        if (this.player !== player) {
          if (event === 'error') log.debug(`Error from a replaced player — ignored: ${messageOf(args[0])}`);
          return;
        }
        listener(...args);
      }));
    };
    on('stateChange', (state: PlayerState) => this.onStateChange(state));
    on('loadEnd', () => {
      if (player.hasPicture()) this.timeline.mediumLoaded();
      this.restoreTracks();
      this.refreshIndicator();
      this.sendLoadingEvents();
      this.mediaSession.refresh(player.getState());
      this.mediaSession.position(this.duration, this._playbackRate, this.currentTime, true);
    });
    on('seeking', (target: number) => {
      this.playedRanges.interrupt();
      this.timeline.playbackStirred();
      if (this._seekAnnouncedFor !== null && Math.abs(this._seekAnnouncedFor - target) < 0.01) return;
      this._seekAnnouncedFor = target;
      this.runStartAt = this.runStartAt || performance.now();
      this.fire('seeking', target);
    });
    on('seekcomplete', () => this.timeline.playbackStirred());
    on('seeked', (time: number) => {
      this._seekAnnouncedFor = null;
      this.fire('seeked', time);
      if (this._loadedDataFired) this.fire('canplay');
      if (this._canPlayThroughFired) this.fire('canplaythrough');
    });
    on('durationChange', (duration: number) => {
      this.timeline.durationChange();
      this.fire('durationchange', duration);
    });
    on('cropChange', (crop: { x0: number; y0: number; x1: number; y1: number }) => this.fire('cropchange', crop));
    on('timeUpdate', (time: number) => {
      this.transcript.timeUpdate(time);
      this.timeline.timeUpdate(time);
      this.fire('timeupdate', time);
    });
    on('loop', (detail: { count: number }) => this.fire('loop', detail));
    on('filerevoked', (record: unknown) => this.fire('filerevoked', record, true));
    on('tracksChange', () => this.onTracksChange());
    on('subtitleTrackChange', (track: SubtitleTrack | null) => {
      const detail = { id: track?.id ?? null, language: track?.language ?? '' };
      this.fire('subtitletrackchange', detail);
      this.fire('subtitleTrackChange', detail);
    });
    on('notice', (text: string) => {
      this.notice.show(text);
      this.fire('notice', text);
    });
    on('error', (error: unknown) => {
      // An opening error reaches the element through the initialisation itself.
      if (this.isLoading) return;
      this.handleError(error, 'playback');
    });
    on('ended', () => {
      if (this._loopMode === 'one') void this.play();
    });
  }

  private sendLoadingEvents(): void {
    if (this._loadedDataFired) return;
    this._loadedDataFired = true;
    this.fire('loadedmetadata');
    this.fire('loadeddata');
    this.fire('canplay');
  }

  private onStateChange(state: PlayerState): void {
    const player = this.player;
    if (state === 'playing') {
      this.timeline.playbackStirred();
      this.cancelPauseAnnouncement();
      this.announcePlay();
      this.fire('playing');
      this.playedOnce = true;
      if (this.snapshotShown || !this.poster.hidden) {
        this.poster.hidden = true;
        this.snapshotShown = false;
      }
    } else if (state === 'buffering') this.fire('waiting');
    if (state === 'seeking' || state === 'buffering') {
      if (this.runStartAt === 0) this.runStartAt = performance.now();
    } else this.runStartAt = 0;
    this.fire('statechange', state);
    this.refreshIndicator();
    this.mediaSession.refresh(state);
    if (state === 'paused' && this._playFired) {
      this.cancelPauseAnnouncement();
      this.pauseAnnounceTimer = setTimeout(() => {
        this.pauseAnnounceTimer = null;
        if (this.player?.getState() === 'paused') this.announcePause();
      }, PAUSE_ANNOUNCE_DELAY_MS);
    }
    if (state === 'ended' && this._loopMode !== 'one') {
      this.announcePause();
      this.fire('ended');
    }
    if ((state === 'ready' || state === 'paused' || state === 'playing') && this._pendingSeek !== null && player) {
      const target = this._pendingSeek;
      this._pendingSeek = null;
      this.currentTime = target;
    }
  }

  private onTracksChange(): void {
    const player = this.player;
    if (!player) return;
    const video = player.getVideoTracks()[0];
    const width = video?.width ?? 0;
    const height = video?.height ?? 0;
    const size = `${width}x${height}`;
    if (video && size !== this.lastVideoSize) {
      this.lastVideoSize = size;
      this.fire('resize', { width, height });
      if (!this.hasAttribute('height') && !this.style.height) this.style.aspectRatio = width > 0 && height > 0 ? `${width} / ${height}` : '16 / 9';
    }
    if (video && height !== this.lastQualityHeight) {
      this.lastQualityHeight = height;
      this.fire('qualitychange', { height, auto: false });
    }
    const tracks = player.getTracks();
    this.fire('trackschange', {
      audio: player.getAudioTracks(), video: player.getVideoTracks(), subtitle: player.getSubtitleTracks(), chapters: player.getChapters(),
    });
    const audioOnly = !video && tracks.some((t) => t.type === 'audio');
    const hasCover = player.trackManager.getAttachedPictures().length > 0;
    this.classList.toggle('vexi-audio-mode', audioOnly);
    const strip = audioOnly && !hasCover && !this.isFullscreen();
    this.classList.toggle('vexi-audio-strip', strip);
    if (strip !== this.audioStrip) {
      this.audioStrip = strip;
      this.fire('audiostripchange', { strip });
    }
  }

  // ---- play and pause ------------------------------------------------------

  async play(): Promise<void> {
    if (this._isUnsupported) return;
    const activation = (globalThis.navigator as { userActivation?: { isActive: boolean } } | undefined)?.userActivation;
    this.playWithoutActivation = !!activation && !activation.isActive;
    this.announcePlay();
    if (this.isLoading || !this.player) {
      this._pendingPlay = true;
      return;
    }
    await this.player.play();
    this.checkBlockedSound();
  }

  /**
   * After a play without user activation: when the browser keeps the sound blocked, play on muted
   * rather than not at all (only while the host has never unmuted and the medium has sound).
   */
  private checkBlockedSound(): void {
    if (!this.playWithoutActivation) return;
    this.playWithoutActivation = false;
    const player = this.player;
    let frames = 0;
    let limit = 5;
    const check = () => {
      if (this.player !== player || !player || this._muted || this._userHasUnmuted || !player.hasAudibleSource()) return;
      const output = player.audioRenderer;
      if (output.isBlockedSuspended()) {
        limit = output.wasEverActivated?.() ? 40 : output.isStartRefused?.() ? 6 : 24;
        if (++frames < limit) {
          requestAnimationFrame(check);
          return;
        }
        log.info('Autoplay-with-sound blocked — falling back to muted playback (tap to unmute)');
        this._muted = true;
        player.setMuted(true);
        this.fire('volumechange', { volume: this._volume, muted: true });
        return;
      }
      if (++frames < limit) requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  }

  pause(): void {
    this._pendingPlay = false;
    const player = this.player;
    if (player && !this.isLoading && !player.isState('error', 'idle', 'loading')) player.pause();
    this.announcePause();
  }

  private announcePlay(): void {
    this._playIntent = true;
    this.cancelPauseAnnouncement();
    if (!this._playFired) {
      this._playFired = true;
      this.fire('play');
    }
  }

  private announcePause(): void {
    this._playIntent = false;
    this.cancelPauseAnnouncement();
    if (this._playFired) {
      this._playFired = false;
      this.fire('pause');
    }
  }

  private cancelPauseAnnouncement(): void {
    if (this.pauseAnnounceTimer !== null) clearTimeout(this.pauseAnnounceTimer);
    this.pauseAnnounceTimer = null;
  }

  get paused(): boolean {
    return !this._playIntent;
  }

  get ended(): boolean { return this.player?.getState() === 'ended'; }
  get playing(): boolean { return this.player?.getState() === 'playing'; }
  get seeking(): boolean { return this.player?.getState() === 'seeking'; }

  // ---- volume, mute, rate, loop ----------------------------------------------

  get volume(): number {
    return this._volume;
  }

  set volume(value: number) {
    const volume = clamp(Number(value) || 0, 0, 2);
    this.hostSetSinceConnect.add('volume');
    this.storeChoice('volume', String(volume));
    this.applyVolume(volume);
  }

  private applyVolume(volume: number): void {
    this._volume = volume;
    let unmuted = false;
    if (this._muted && volume > 0) {
      unmuted = true;
      this._muted = false;
      this._userHasUnmuted = true;
      this.storeChoice('muted', null);
      this.player?.setMuted(false);
    }
    if (!this._muted) this.player?.setVolume(volume);
    settingsStore.save(unmuted ? { volume, muted: false } : { volume });
    this.fire('volumechange', { volume: this._volume, muted: this._muted });
  }

  get muted(): boolean {
    return this._muted;
  }

  set muted(value: boolean) {
    this.hostSetSinceConnect.add('muted');
    this.storeChoice('muted', value ? '' : null);
    this.applyMuted(!!value);
  }

  private applyMuted(muted: boolean): void {
    this._muted = muted;
    if (muted) this._userChoseMute = true;
    else this._userHasUnmuted = true;
    this.player?.setMuted(muted);
    if (!muted) this.player?.setVolume(this._volume);
    settingsStore.save({ muted });
    this.fire('volumechange', { volume: this._volume, muted: this._muted });
  }

  get playbackRate(): number {
    return this._playbackRate;
  }

  set playbackRate(value: number) {
    const rate = clamp(Number(value) || 1, 0.25, 2);
    this.hostSetSinceConnect.add('playbackRate');
    this.storeChoice('playbackrate', String(rate));
    this.applyRate(rate);
  }

  private applyRate(rate: number): void {
    this.stutter.afterRateChange(performance.now());
    this._playbackRate = rate;
    this.player?.setPlaybackRate(rate);
    this.timeline.playbackStirred();
    settingsStore.save({ playbackRate: rate });
    this.fire('ratechange', { playbackRate: rate });
    this.mediaSession.position(this.duration, rate, this.currentTime, true);
  }

  /** Notes the value the element writes itself, then writes it. */
  private storeChoice(name: string, value: string | null): void {
    this._storedChoice.set(name, value);
    if (value === null) this.removeAttribute(name);
    else this.setAttribute(name, value);
  }

  get loop(): boolean {
    return this._loopMode === 'one';
  }

  set loop(on: boolean) {
    if (on) this.setAttribute('loop', '');
    else this.removeAttribute('loop');
  }

  private setLoopMode(mode: LoopMode): void {
    if (mode === this._loopMode) return;
    this._loopMode = mode;
    this.player?.setLoop(mode === 'one');
    if (mode === 'one' && this.player?.getState() === 'ended') void this.play();
    this.fire('loopchange', { enabled: mode !== 'off', mode });
  }

  get startat(): number {
    return this._startAt;
  }

  set startat(seconds: number) {
    this._startAt = Number(seconds) || 0;
    this.setAttribute('startat', String(this._startAt));
  }

  get defaultMuted(): boolean { return this.hasAttribute('muted'); }
  set defaultMuted(on: boolean) { if (on) this.setAttribute('muted', ''); else this.removeAttribute('muted'); }
  private _defaultPlaybackRate = 1;
  get defaultPlaybackRate(): number { return this._defaultPlaybackRate; }
  set defaultPlaybackRate(rate: number) { if (Number(rate) > 0) this._defaultPlaybackRate = Number(rate); }
  get preservesPitch(): boolean { return true; }
  set preservesPitch(on: boolean) {
    if (!on) log.warn('preservesPitch cannot be turned off — rate changes always run through the stretcher');
  }

  get engine(): string { return this.getAttribute('engine') ?? ''; }
  set engine(value: string) { if (value) this.setAttribute('engine', value); else this.removeAttribute('engine'); }
  get wasmUrl(): string { return this.getAttribute('wasmurl') ?? ''; }
  set wasmUrl(value: string) { if (value) this.setAttribute('wasmurl', value); else this.removeAttribute('wasmurl'); }

  get sw(): boolean | 'auto' {
    if (this.getAttribute('sw') === 'auto') return 'auto';
    return this._sw === 'software';
  }

  set sw(value: boolean | 'auto') {
    // "auto" is written whenever the attribute does not read it: the silent software fallback
    // asks for the attribute, and a framework may set the property on an upgraded element.
    if (value === 'auto') {
      if (this.getAttribute('sw') === 'auto') return;
      // Decoding stays as it is when it already was "auto": no reload for that.
      if (this._sw === 'auto') this.withoutSwReload(() => this.setAttribute('sw', 'auto'));
      else this.setAttribute('sw', 'auto');
    } else if (value) {
      if (this._sw !== 'software') this.setAttribute('sw', '');
    } else if (this._sw !== 'auto') this.removeAttribute('sw');
  }

  get version(): string { return VERSION; }
  get build(): string { return BUILD; }
  getCanvas(): HTMLCanvasElement { return this.canvas; }

  // ---- time ------------------------------------------------------------------

  get currentTime(): number {
    if (this.latestSeekValue !== null) return this.latestSeekValue;
    if (this._pendingSeek !== null) return this._pendingSeek;
    return this.player?.getCurrentTime() ?? 0;
  }

  set currentTime(value: number) {
    const time = Math.max(0, Number(value) || 0);
    const player = this.player;
    if (!player) {
      this._pendingSeek = time;
      return;
    }
    const state = player.getState();
    if (!['ready', 'playing', 'paused', 'ended', 'seeking', 'buffering'].includes(state)) {
      log.debug(`Seek held until ready — state=${state}`);
      this._pendingSeek = time;
      return;
    }
    log.debug(`currentTime setter: value=${time.toFixed(2)}, state=${state}, isSeeking=${this.seekInFlight}`);
    this._pendingSeek = null;
    this.latestSeekValue = time;
    if (this.seekInFlight) return;
    void this.runSetterSeek(player, time);
  }

  /** One setter seek at a time; the latest value set meanwhile runs next, values between are skipped. */
  private async runSetterSeek(player: VexiPlayer, time: number): Promise<void> {
    this.seekInFlight = true;
    let target = time;
    try {
      while (this.player === player) {
        await player.seek(target).catch((error) => log.warn('Seek failed', error));
        const latest = this.latestSeekValue;
        if (latest === null || latest === target) break;
        target = latest;
      }
    } finally {
      this.seekInFlight = false;
      this.latestSeekValue = null;
    }
  }

  get duration(): number {
    return this.player?.getDuration() ?? 0;
  }

  get buffered(): TimeRangeList {
    const player = this.player;
    if (!player) return new TimeRangeList([]);
    const start = Math.max(0, player.getBufferedRangeStart());
    const end = player.getBufferedTime();
    return new TimeRangeList(end > start ? [[start, end]] : []);
  }

  get seekable(): TimeRangeList {
    return new TimeRangeList(this.duration > 0 ? [[0, this.duration]] : []);
  }

  get played(): TimeRangeList {
    return new TimeRangeList(this.playedRanges.ranges());
  }

  get error(): MediaErrorRecord | null {
    return this._mediaError;
  }

  get readyState(): number {
    const state = this.player?.getState();
    if (!state || state === 'idle' || state === 'error' || state === 'loading') return 0;
    if (state === 'buffering' || state === 'seeking') return 2;
    return 4;
  }

  get networkState(): number {
    if (this._isUnsupported) return 3;
    if (!this._src) return 0;
    return this.isLoading ? 2 : 1;
  }

  get videoWidth(): number { return this.player?.getVideoTracks()[0]?.width ?? 0; }
  get videoHeight(): number { return this.player?.getVideoTracks()[0]?.height ?? 0; }

  // ---- errors ----------------------------------------------------------------

  private handleError(error: unknown, phase: Phase): void {
    const message = messageOf(error);
    const text = phase === 'init' ? initialisationErrorText(message) : playbackErrorText(message);
    const decoderError = isDecoderError(text, message);
    const fallback = this.fallsBackToSoftware(decoderError);
    this._mediaError = { code: mediaErrorCode(message, this._isUnsupported), message, softwareFallback: fallback };
    this.dispatchError(error, message, fallback);
    if (fallback) {
      log.info(this._userAcceptedSoftwareFallback
        ? 'Decoder error — auto-applying software (accepted earlier this video)'
        : 'Decoder error detected with sw="auto", triggering silent software fallback');
      this.enableSoftwareDecoding();
      return;
    }
    this.showErrorScreen(text, decoderError);
  }

  private dispatchError(error: unknown, message: string, softwareFallback: boolean): void {
    // A repeat is dropped, never the final error after a fallback with the same message.
    const mark = `${softwareFallback}:${message}`;
    if (this._lastErrorAnnounced === mark) return;
    this._lastErrorAnnounced = mark;
    if (this.errorAnnounceTimer !== null) clearTimeout(this.errorAnnounceTimer);
    this.errorAnnounceTimer = setTimeout(() => {
      this.errorAnnounceTimer = null;
      this._lastErrorAnnounced = null;
    }, ERROR_REPEAT_MS);
    const event = new CustomEvent('error', { detail: error });
    Object.defineProperty(event, 'softwareFallback', { value: softwareFallback, enumerable: true });
    this.dispatchEvent(event);
  }

  /** Whether an error takes the silent software road rather than the error screen. */
  private fallsBackToSoftware(decoderError: boolean): boolean {
    return decideOutcome({
      decoderError, forcedSoftware: this._sw === 'software', swAuto: this.getAttribute('sw') === 'auto',
      acceptedBefore: this._userAcceptedSoftwareFallback,
    }) === 'software-fallback';
  }

  /** The decision for an error text: the silent software fallback or the error screen. */
  handleUnsupportedVideo(title: string, message: string): void {
    const text = { title, message };
    const decoderError = isDecoderError(text, message);
    if (this.fallsBackToSoftware(decoderError)) {
      this.enableSoftwareDecoding();
      return;
    }
    this.showErrorScreen(text, decoderError);
  }

  /** Reloads the current source with video decoded in software. */
  enableSoftwareDecoding(): void {
    this._userAcceptedSoftwareFallback = true;
    const player = this.player;
    if (player && player.isSoftwareDecoding() && !player.isState('error')) {
      log.info('Already software-decoding — accepting without reinit');
      void player.play();
      return;
    }
    if (!this._swForcedForCurrentSource) this.swAttributeBeforeForce = this.getAttribute('sw');
    this._sw = 'software';
    this._swForcedForCurrentSource = true;
    this.withoutSwReload(() => this.setAttribute('sw', ''));
    this.destroyPlayer();
    this.isLoading = false;
    this._isUnsupported = false;
    this.hideErrorScreen();
    this.refreshIndicator();
    this.softwareRetryPending = true;
    void this.initializePlayer();
  }

  /** The software fallback's own initialisation failed: a final error. */
  private failSoftwareRetry(error: unknown): void {
    const message = messageOf(error);
    this._mediaError = { code: mediaErrorCode(message, this._isUnsupported), message, softwareFallback: false };
    this.dispatchError(error, message, false);
    this.showErrorScreen({ title: 'Playback Error', message: 'Failed to play video even with software decoding.' }, false);
  }

  private showErrorScreen(text: ErrorText, decoderError: boolean): void {
    const player = this.player;
    if (player && !player.isState('idle', 'loading', 'error') && player.stateManager.canPause) player.pause();
    const same = this._isUnsupported && this._errorTitle === text.title && this._errorMessage === text.message;
    this._isUnsupported = true;
    this._errorTitle = text.title;
    this._errorMessage = text.message;
    (this.errorScreen.querySelector('.title') as HTMLElement).textContent = text.title;
    (this.errorScreen.querySelector('.message') as HTMLElement).textContent = text.message;
    const canTrySoftware = decoderError && this._sw !== 'software' && this.getAttribute('sw') !== 'false';
    (this.errorScreen.querySelector('.software') as HTMLElement).hidden = !canTrySoftware;
    (this.errorScreen.querySelector('.exit-fullscreen') as HTMLElement).hidden = document.fullscreenElement !== this;
    this.errorScreen.hidden = false;
    this.indicator.update(false, false);
    this.spinner.hidden = true;
    if (!same) this.fire('errordisplay', { title: text.title, message: text.message, canRetry: true, canTrySoftware }, true);
  }

  private hideErrorScreen(): void {
    this.errorScreen.hidden = true;
  }

  /** The retry: a fresh controller for the same source. */
  load(): void {
    const hadPlayer = this.player !== null;
    const loading = this.isLoading;
    this.destroyPlayer();
    this._isUnsupported = false;
    this.hideErrorScreen();
    const announced = this._loadedDataFired;
    this.resetSourceMarks();
    if (loading || !announced) this.fire('abort');
    if (hadPlayer || announced || loading) this.fire('emptied');
    this.isLoading = false;
    void this.initializePlayer();
  }

  // ---- settings file ---------------------------------------------------------

  private async restoreSettings(): Promise<void> {
    const stored = await settingsStore.read();
    // Properties the host set after connection win over the file that arrived later.
    if (stored.volume !== undefined && !this.hostSetSinceConnect.has('volume')) {
      this._storedChoice.set('volume', String(clamp(stored.volume, 0, 2)));
      this.setAttribute('volume', String(clamp(stored.volume, 0, 2)));
      this._volume = clamp(stored.volume, 0, 2);
      if (!this._muted) this.player?.setVolume(this._volume);
    }
    if (stored.muted !== undefined && !this.hostSetSinceConnect.has('muted')) {
      this._storedChoice.set('muted', stored.muted ? '' : null);
      if (stored.muted) this.setAttribute('muted', ''); else this.removeAttribute('muted');
      this._muted = stored.muted;
      this.player?.setMuted(stored.muted);
    }
    if (stored.playbackRate !== undefined && !this.hostSetSinceConnect.has('playbackRate')) {
      const rate = clamp(stored.playbackRate, 0.25, 2);
      this._storedChoice.set('playbackrate', String(rate));
      this.setAttribute('playbackrate', String(rate));
      this._playbackRate = rate;
      this.player?.setPlaybackRate(rate);
    }
    if (stored.objectFit && FIT_MODES.includes(stored.objectFit)) this.setAttribute('objectfit', stored.objectFit);
    if (stored.hdr !== undefined) this.setHdr(stored.hdr);
    if (stored.stableVolume !== undefined) this.setStableVolume(stored.stableVolume);
    if (stored.cropBars !== undefined) this.setCropBars(stored.cropBars);
    if (stored.ambientMode !== undefined) this.setAmbientMode(stored.ambientMode);
    this.rememberedTracks.setStored(stored.audioLang, stored.subtitleLang);
    this.restoreTracks();
  }

  /**
   * The track list of a loaded medium is complete: select the remembered tracks. Choosing them
   * while the load still configures its decoders would configure the audio twice.
   */
  private restoreTracks(): void {
    const player = this.player;
    if (!player || player.isState('idle', 'loading', 'error')) return;
    this.rememberedTracks.restore({
      getAudioTracks: () => player.getAudioTracks(),
      getSubtitleTracks: () => player.getSubtitleTracks(),
      getActiveAudioTrack: () => player.trackManager.getActiveAudioTrack(),
      selectAudioTrack: (id) => player.selectAudioTrack(id),
      selectSubtitleTrack: (id) => player.selectSubtitleTrack(id),
    });
  }

  /** Mirrors the choice in the `hdr` attribute and passes it on; its removal turns HDR off. */
  private setHdr(enabled: boolean): void {
    if (this._hdr === enabled) return;
    this._hdr = enabled;
    this.toggleAttribute('hdr', enabled);
    this.player?.setHDREnabled(enabled);
  }

  private setStableVolume(enabled: boolean): void {
    if (this._stableVolume === enabled) return;
    this._stableVolume = enabled;
    this.toggleAttribute('stablevolume', enabled);
    this.player?.setStableAudio(enabled);
  }

  private setCropBars(enabled: boolean): void {
    if (this._cropBars === enabled) return;
    this._cropBars = enabled;
    this.toggleAttribute('cropbars', enabled);
    this.player?.setCropBars(enabled);
  }

  private setAmbientMode(enabled: boolean): void {
    if (this._ambientMode === enabled) return;
    this._ambientMode = enabled;
    this.toggleAttribute('ambientmode', enabled);
    this.player?.setAmbientMode(enabled);
  }

  // ---- interface tick --------------------------------------------------------

  private startTick(): void {
    if (this.tickFrame !== null) return;
    const frame = () => {
      this.tickFrame = requestAnimationFrame(frame);
      this.notePlayed();
      if (performance.now() - this.lastTickWork >= TICK_WORK_MS) this.tickWork();
    };
    this.tickFrame = requestAnimationFrame(frame);
  }

  private stopTick(): void {
    if (this.tickFrame !== null) cancelAnimationFrame(this.tickFrame);
    this.tickFrame = null;
  }

  private notePlayed(): void {
    if (this.paused || !this.player) return;
    this.playedRanges.note(this.player.getCurrentTime());
  }

  private tickWork(): void {
    this.lastTickWork = performance.now();
    const player = this.player;
    if (!player) return;
    const duration = this.duration;
    // A file is buffered to its end: progress once, then canplaythrough.
    if (duration > 0 && this._lastProgressBufferEnd < 0 && performance.now() - this.lastProgressAt >= TICK_WORK_MS) {
      this._lastProgressBufferEnd = duration;
      this.lastProgressAt = performance.now();
      if (duration > PROGRESS_MIN_GROWTH_S) this.fire('progress', duration);
    }
    if (!this._canPlayThroughFired && this._loadedDataFired && duration > 0 && player.getBufferEndTime() >= duration - 0.5) {
      this._canPlayThroughFired = true;
      this.fire('canplaythrough');
    }
    this.watchdog.check({
      state: player.getState(), online: globalThis.navigator?.onLine !== false, seekingThroughSetter: this.seekInFlight,
      currentTime: player.getCurrentTime(), bufferedTime: player.getBufferedTime(), bufferedBytes: player.getBufferEndBytes(),
      framesEverPresented: player.getRenderHealth().framesPresented > 0, networkSource: player.isNetworkSource,
    });
    this.sampleStutter();
    // The glow's colours follow the picture a few times a second; a paused picture does not change.
    if (this._ambientMode && !this.paused) player.sampleAmbientColors();
    this.refreshIndicator();
    this.mediaSession.position(duration, this._playbackRate, player.getCurrentTime());
  }

  /** Once a second while a source with video plays; stopped on pause, end and disposal. */
  private sampleStutter(): void {
    const player = this.player;
    const now = performance.now();
    if (!player || player.getState() !== 'playing' || !player.activeVideoTrack()) {
      this.stutter.stop();
      return;
    }
    if (now - this.lastStutterSample < 1_000) return;
    this.lastStutterSample = now;
    const renderer = player.videoRenderer as { presentFpsCap?: number } | null;
    const cap = renderer?.presentFpsCap;
    const expected = cap && cap > 0 ? cap : Math.min(60, (player.activeVideoTrack()?.frameRate || 30) * this._playbackRate);
    this.stutter.sample(now, player.getRenderHealth().framesPresented, expected, document.visibilityState === 'hidden');
  }

  private refreshIndicator(): void {
    const player = this.player;
    const state = this.isLoading && !player ? 'loading' : player?.getState() ?? 'idle';
    const wanted = indicatorWanted({
      state, suppressSeekSpinner: player?.buffering.suppressSeekSpinner ?? false, hasDuration: this.duration > 0,
      juddering: this.stutter.juddering,
      advancing: player ? this.advance.sample(performance.now(), player.getRenderHealth().framesPresented, player.getCurrentTime(),
        player.inAudioOnlyTail()) : false,
      msSinceCatchUp: player ? performance.now() - player.buffering.lastVideoCatchUpAt : Infinity,
      msSinceRunStart: this.runStartAt > 0 ? performance.now() - this.runStartAt : Infinity,
    });
    this.indicator.update(wanted && !this._isUnsupported, !this.playedOnce);
    this.spinner.hidden = !this.indicator.shown;
  }

  private clearTimers(): void {
    this.stopTick();
    this.cancelPauseAnnouncement();
    if (this.errorAnnounceTimer !== null) clearTimeout(this.errorAnnounceTimer);
    this.errorAnnounceTimer = null;
  }

  // ---- surfaces ----------------------------------------------------------------

  private onResize(): void {
    const rect = this.getBoundingClientRect();
    const width = Math.round(this.offsetWidth || rect.width);
    const height = Math.round(this.offsetHeight || rect.height);
    this.style.setProperty('--vexi-player-width', `${width}px`);
    this.style.setProperty('--vexi-player-height', `${height}px`);
    this.classList.toggle('vexi-short', height < 400);
    const size = `${width}x${height}`;
    if (size === this.lastSize) return;
    this.lastSize = size;
    if (this.player) this.player.resizeCanvas(width, height);
    else {
      this.canvas.width = width;
      this.canvas.height = height;
    }
  }

  private applyFitMode(): void {
    const mode = this.getAttribute('objectfit') ?? 'contain';
    const fit = [...FIT_MODES, 'control'].includes(mode) ? mode : 'contain';
    const rect = this.getBoundingClientRect();
    this.player?.resizeCanvas(Math.round(rect.width), Math.round(rect.height));
    this.player?.setFitMode(fit);
  }

  /**
   * The 360° / 180° view for the active video track's projection; the `vr` attribute forces the
   * full sphere on a track that declares none. Without controls nothing turns the camera, so the
   * picture stays at its initial view direction.
   */
  private applySphereView(): void {
    const player = this.player;
    if (!player) return;
    const declared = sphereViewForProjection(player.activeVideoTrack()?.projection);
    const view = declared === 'none' && this.hasAttribute('vr') ? 'full' : declared;
    player.setSphereView(view);
    this.classList.toggle('vexi-vr360-active', view !== 'none');
  }

  private onVisibilityChange(): void {
    if (document.visibilityState === 'hidden') {
      try {
        const capture = this.canvas.toDataURL('image/jpeg', 0.85);
        if (capture.length > 32) {
          this.poster.src = capture;
          this.poster.hidden = false;
          this.snapshotShown = true;
        }
      } catch {
        // A canvas that cannot be read keeps the previous capture.
      }
      return;
    }
    this.stutter.afterVisible(performance.now());
    // The picture is back whatever the state (a paused one too): the snapshot comes down.
    if (this.snapshotShown && !this.contextLost) {
      this.poster.hidden = true;
      this.snapshotShown = false;
    }
  }

  private onContextLost(event: Event): void {
    event.preventDefault();
    log.warn('WebGL context lost - suspending playback');
    this.contextLost = { time: this.currentTime, playing: !this.paused };
    this.destroyPlayer();
    this.canvas.hidden = true;
    if (this.poster.src) this.poster.hidden = false;
    this.isLoading = true;
  }

  private async onContextRestored(): Promise<void> {
    const remembered = this.contextLost;
    if (!remembered) return;
    log.info('WebGL context restored - recovering playback');
    this.isLoading = false;
    await this.initializePlayer();
    this.contextLost = null;
    if (remembered.time > 0) this.currentTime = remembered.time;
    if (remembered.playing) await this.play().catch(() => this.pause());
    this.canvas.hidden = false;
    this.poster.hidden = true;
  }

  private isFullscreen(): boolean {
    return document.fullscreenElement === this || this.pseudoFullscreen;
  }

  toggleFullscreen(): void {
    const active = this.isFullscreen();
    if (!active && (this._isUnsupported || !this.player || !this._src)) return;
    const request = new CustomEvent('vexi-fullscreen-request', { detail: { active: !active }, cancelable: true });
    if (!this.dispatchEvent(request)) return;
    if (typeof this.requestFullscreen === 'function' && document.fullscreenEnabled !== false) {
      const done = document.fullscreenElement ? document.exitFullscreen() : this.requestFullscreen();
      done.catch((error) => log.warn('Failed to toggle fullscreen', error));
      return;
    }
    this.pseudoFullscreen = !active;
    this.classList.toggle('vexi-pseudo-fullscreen', this.pseudoFullscreen);
    document.documentElement.style.overflow = this.pseudoFullscreen ? 'hidden' : '';
    this.onFullscreenChange();
  }

  exitFullscreen(): void {
    if (document.fullscreenElement === this) void document.exitFullscreen().catch(() => {});
    else if (this.pseudoFullscreen) this.toggleFullscreen();
  }

  private onFullscreenChange(): void {
    const fullscreen = this.isFullscreen();
    this.classList.toggle('vexi-fullscreen-active', fullscreen);
    requestAnimationFrame(() => requestAnimationFrame(() => {
      this.lastSize = '';
      this.onResize();
    }));
    this.fire('fullscreenchange', { fullscreen });
  }

  async togglePiP(): Promise<void> {
    if (!PictureInPicture.supported()) return;
    if (this.hasAttribute('disablepictureinpicture') && !this.pip.active) return;
    if (!this.player) return;
    await this.pip.toggle();
  }

  /** The media-session artwork: the first picture that is not blank, tried on up to 30 animation frames. */
  private captureArtwork(player: VexiPlayer): void {
    let tries = 0;
    const attempt = () => {
      // The media session takes artwork only beside a title: without one the capture (a read-back
      // and a JPEG encoding of the canvas, hundreds of milliseconds in a software GL) is not made.
      if (this.player !== player || !this.title) return;
      if (looksBlank(this.canvas)) {
        if (++tries < ARTWORK_TRIES) requestAnimationFrame(attempt);
        return;
      }
      const url = this.canvas.toDataURL('image/jpeg', ARTWORK_QUALITY);
      if (url.length > MIN_ARTWORK_URL_LENGTH) this.mediaSession.setArtwork(this.title, url);
    };
    requestAnimationFrame(attempt);
  }

  private snapshot(): void {
    const time = Math.floor(this.currentTime);
    const h = Math.floor(time / 3600);
    const mm = String(Math.floor((time % 3600) / 60)).padStart(2, '0');
    const ss = String(time % 60).padStart(2, '0');
    const name = `snapshot-${h > 0 ? `${h}-` : ''}${mm}-${ss}.png`;
    // A canvas that reads back blank (a lost or cleared drawing buffer) gives way to the decoded frame.
    const frame = looksBlank(this.canvas) ? this.player?.videoRenderer?.getCurrentFrame?.() ?? null : null;
    const source = (frame && canvasOf(frame)) ?? this.canvas;
    source.toBlob((blob) => {
      if (!blob) return;
      const url = URL.createObjectURL(blob);
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(url), 1_000);
    }, 'image/png');
  }

  private shortcutHost(): ShortcutHost {
    const element = this;
    return {
      hasController: () => element.player !== null && !element.hasAttribute('nohotkeys'),
      audioMode: () => element.classList.contains('vexi-audio-mode'),
      togglePlay: () => {
        const state = element.player?.getState();
        if (state === 'playing' || state === 'buffering' || element._pendingPlay) element.pause();
        else void element.play();
      },
      get volume() { return element.volume; },
      set volume(v: number) { element.volume = v; },
      get muted() { return element.muted; },
      set muted(m: boolean) { element.muted = m; },
      audible: () => element.player?.hasAudibleSource() ?? false,
      toggleLoop: () => { element.loop = !element.loop; },
      toggleFullscreen: () => element.toggleFullscreen(),
      togglePiP: () => void element.togglePiP(),
      get playbackRate() { return element.playbackRate; },
      set playbackRate(r: number) { element.playbackRate = r; },
      seekTo: (seconds) => { element.currentTime = seconds; },
      duration: () => element.duration,
      fastSeekKeys: () => element.hasAttribute('fastseek'),
      seekBy: (seconds) => { element.currentTime = clamp(element.currentTime + seconds, 0, element.duration); },
      stepFrame: (direction) => {
        element.pause();
        const fps = element.player?.videoFps() ?? 24;
        element.currentTime = clamp(element.currentTime + direction / fps, 0, element.duration);
      },
      snapshot: () => element.snapshot(),
      nextFitMode: () => {
        const current = element.getAttribute('objectfit') ?? 'contain';
        const next = FIT_MODES[(FIT_MODES.indexOf(current) + 1) % FIT_MODES.length];
        element.setAttribute('objectfit', next);
        settingsStore.save({ objectFit: next });
        element.fire('aspectchange', { fit: next, mode: 'objectfit' });
      },
      nextAudioTrack: () => {
        const player = element.player;
        const tracks = player?.getAudioTracks() ?? [];
        if (!player || tracks.length < 2) return;
        const active = player.trackManager.getActiveAudioTrack();
        const next = tracks[(tracks.findIndex((t) => t.id === active?.id) + 1) % tracks.length];
        player.selectAudioTrack(next.id);
        element.rememberedTracks.chosen('audio');
        settingsStore.save({ audioLang: next.language ?? '' });
        element.fire('audiotrackchange', { id: next.id, language: next.language ?? '' });
      },
      nextSubtitleTrack: () => {
        const player = element.player;
        const tracks = player?.getSubtitleTracks() ?? [];
        if (!player || tracks.length === 0) return;
        const active = player.getActiveSubtitleTrack();
        // After the last track comes "off"; from "off" the first track.
        const next = active ? tracks[tracks.findIndex((t) => t.id === active.id) + 1] ?? null : tracks[0];
        player.selectSubtitleTrack(next?.id ?? null);
        element.rememberedTracks.chosen('subtitle');
        settingsStore.save({ subtitleLang: next?.language ?? '' });
      },
      shiftSubtitles: (seconds) => {
        const player = element.player;
        if (!player?.isFileSource() || !player.getActiveSubtitleTrack()) return false;
        const delay = Math.round((element._subtitleDelay + seconds) * 1000) / 1000;
        element.setAttribute('subtitledelay', String(delay));
        element.fire('subtitledelaychange', { subtitleDelay: delay });
        return true;
      },
      pipActive: () => element.pip.active,
      rotate: () => {
        const player = element.player;
        if (!player) return;
        player.setVideoRotation(player.getVideoRotation() + 90);
        element.fire('rotatechange', { degrees: player.getVideoRotation() });
      },
      hdrAvailable: () => {
        const player = element.player;
        return !!player && player.config.renderer === 'canvas' && player.rendererCompositesHDR() && player.isHDRSupported();
      },
      toggleHdr: () => {
        const enabled = !(element.player?.isHDREnabled() ?? true);
        element.setHdr(enabled);
        settingsStore.save({ hdr: enabled });
        element.fire('hdrchange', { enabled });
      },
      toggleStableVolume: () => {
        const enabled = !element._stableVolume;
        element.setStableVolume(enabled);
        settingsStore.save({ stableVolume: enabled });
        element.fire('stablevolumechange', { enabled });
      },
      toggleCropBars: () => {
        const enabled = !element._cropBars;
        element.setCropBars(enabled);
        settingsStore.save({ cropBars: enabled });
        element.fire('cropbarschange', { enabled });
      },
      toggleAmbientMode: () => {
        const enabled = !element._ambientMode;
        element.setAmbientMode(enabled);
        settingsStore.save({ ambientMode: enabled });
        element.fire('ambientchange', { enabled });
      },
      toggleStats: () => element.statsPanel.toggle(),
      toggleShortcuts: () => element.shortcutsPanel.toggle(),
      toggleTimeline: () => {
        if (element.timeline.isOpen || element.player?.hasPicture()) element.timeline.toggle();
      },
      closeTimeline: () => {
        if (!element.timeline.isOpen) return false;
        element.timeline.close();
        return true;
      },
    };
  }

  private fire(name: string, detail?: unknown, bubbles = false): void {
    this.dispatchEvent(new CustomEvent(name, { detail, bubbles, composed: bubbles }));
  }
}
