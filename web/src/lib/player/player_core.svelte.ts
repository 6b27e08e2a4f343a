// The controller of the page's single player view: the load sequence that takes the active
// library entry to a playing engine element. The engine events (engine_events.ts), the
// escalation after a failure (escalation.ts), the resume point (resume_seek.ts) and the graphics
// status (graphics_status.ts) act on its state; transport operations live in transport.ts.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import { computeFileKey, getResumePoint, recordWatchProgress } from '$lib/history/watch_progress';
import { loadVexiScript } from '$lib/probes/script_loaders';
import { probeMedia } from '$lib/probes/media_probe';
import { revokeObjectUrl, trackObjectUrl } from '$lib/storage/object_urls';
import { readSiblingSubtitleTracks } from '$lib/subtitles/subtitle_tracks';
import { appStore, isBrowser } from '$lib/store/app_store.svelte';
import type { EngineTier, MediaEntry, SubtitleTrack } from '$lib/store/types';
import * as services from './collaborators';
import { stopComponent, stopVideoElement, type EngineElement, type VexiElement } from './engine_element';
import { EngineEvents, VOLUME_REAPPLY_SUPPRESS_MS } from './engine_events';
import { Escalation } from './escalation';
import { acquireFile, reconnectEntry, type LoadedFile } from './file_acquisition';
import { showGraphicsStatus, showProbedReadiness } from './graphics_status';
import type { HudController } from './hud_controller.svelte';
import { GHOST_FILE, initialPlayerState, type PlayerState } from './player_state';
import { createGate, joinEmbeddedWhenDone, readMatroskaSideData } from './matroska_side_reads';
import { MIN_RESUME_S, ResumeSeek } from './resume_seek';
import { SeekBurst } from './seek_burst';
import { mapVolumeForVexi } from './volume_curve';

export const NOTICE_MS = 4_500;
const LOG = '[Tavelo Player]';
/** Longest wait of the subtitle walk for the first frame (a medium that never starts still gets its tracks). */
const WALK_WAIT_CAP_MS = 3_000;

export interface PlayerEnvironment {
  /** Resolves once the view has rendered the element of the current tier. */
  waitForRender(): Promise<void>;
  nextFrame(): Promise<void>;
  hud: HudController;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : 'Gagal memutar file media.';
}

export class PlayerCore {
  state: PlayerState = $state(initialPlayerState());
  video: HTMLVideoElement | null = null;
  component: VexiElement | null = null;

  readonly burst: SeekBurst;
  /** True while the player itself changes the engine's volume (not a user change). */
  volumeSuppressed = false;
  private volumeTimer: ReturnType<typeof setTimeout> | null = null;
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  private walk: AbortController | null = null;
  /** Opens when the medium's time first moves (its first frame is shown); the subtitle walk reads after it. */
  private firstFrame = createGate();
  /** The walk waits for the first frame at most this long after the source is set. */
  private firstFrameCap: ReturnType<typeof setTimeout> | null = null;
  readonly resume = new ResumeSeek(this);
  readonly escalation = new Escalation(this);
  readonly events = new EngineEvents(this);
  /** The medium the last load saw; choosing it again does not reload. */
  lastSeenPath: string | null = null;
  /** The file the current load plays, kept whatever the library does to its entries meanwhile. */
  loaded: LoadedFile | null = null;

  constructor(private readonly env: PlayerEnvironment) {
    this.burst = new SeekBurst({
      currentTime: () => this.activeElement()?.currentTime ?? this.state.position ?? 0,
      onStep: (sum, target) => this.onBurstStep(sum, target),
      onSettle: (target) => this.onBurstSettle(target),
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>)
    });
  }

  /** Hooks the transport fills in (burst seeks go through its seek operations). */
  onBurstStep: (sum: number, target: number) => void = () => undefined;
  onBurstSettle: (target: number) => void = () => undefined;
  /** Registers the media session for the element (transport). */
  onPlayRegistered: (element: EngineElement) => void = () => undefined;
  /** The medium ended without loop: the next one (transport). */
  onEndedNext: () => void = () => undefined;

  get hud(): HudController {
    return this.env.hud;
  }

  /** The component in the component tier when it exists, else the video element. */
  activeElement(): EngineElement | null {
    if (appStore.activeEngineTier === 'TIER_3_WASM' && this.component) return this.component;
    return this.video;
  }

  isComponent(element: EngineElement | null): element is VexiElement {
    return element !== null && element === this.component && appStore.activeEngineTier === 'TIER_3_WASM';
  }

  suppressVolumeEvents(ms: number): void {
    this.volumeSuppressed = true;
    if (this.volumeTimer !== null) clearTimeout(this.volumeTimer);
    this.volumeTimer = setTimeout(() => {
      this.volumeSuppressed = false;
      this.volumeTimer = null;
    }, ms);
  }

  showNotice(text: string): void {
    this.state.noticeText = text;
    if (this.noticeTimer !== null) clearTimeout(this.noticeTimer);
    this.noticeTimer = setTimeout(() => {
      this.state.noticeText = null;
      this.noticeTimer = null;
    }, NOTICE_MS);
  }

  /**
   * Cancels every pending timer of the player and its HUD (unmount, new load). The escalation's
   * notice belongs to the reload it announces and stays.
   */
  clearTimers(): void {
    this.burst.cancel();
    this.escalation.disarmStallWatch();
    if (this.firstFrameCap !== null) clearTimeout(this.firstFrameCap);
    this.firstFrameCap = null;
    if (!this.state.escalating) {
      if (this.noticeTimer !== null) clearTimeout(this.noticeTimer);
      this.noticeTimer = null;
      this.state.noticeText = null;
    }
    this.env.hud.clearTimers();
  }

  /** A forced history record of the medium loaded (or last loaded), when it was watched past 2 s. */
  recordCurrentProgress(): void {
    const s = this.state;
    if (s.historyKey && s.position > MIN_RESUME_S && s.duration > 0) {
      recordWatchProgress(s.historyKey, s.position, s.duration, true, s.historyPath ?? undefined);
    }
  }

  private stopEngines(): void {
    stopVideoElement(this.video);
    stopComponent(this.component, '');
  }

  private releaseSource(): void {
    revokeObjectUrl(this.state.sourceUrl);
    this.state.sourceUrl = null;
  }

  /** `actVid` changed: load a new path, or close the player when there is none. */
  activeMediaChanged(entry: MediaEntry | null): void {
    if (!entry) {
      if (this.lastSeenPath !== null) this.close();
      return;
    }
    if (entry.path === this.lastSeenPath) return;
    this.lastSeenPath = entry.path;
    void this.loadMedia();
  }

  /** The player closes: state reset, engines stopped, sources released. */
  close(): void {
    this.lastSeenPath = null;
    this.walk?.abort();
    this.walk = null;
    this.firstFrame.open();
    const s = this.state;
    this.recordCurrentProgress();
    s.playing = false;
    s.position = s.duration = s.bufferedEnd = 0;
    s.errorText = null;
    s.loadGeneration++;
    s.loading = s.loadInProgress = false;
    this.burst.cancel();
    this.escalation.disarmStallWatch();
    this.env.hud.clearPlaybackTimers();
    this.env.hud.closeMenus();
    this.stopEngines();
    this.releaseSource();
    this.loaded = null;
    services.clearSubtitleTrack();
  }

  /** The load sequence; `forcedTier` comes from the engine switch and the escalation. */
  async loadMedia(forcedTier?: EngineTier): Promise<void> {
    if (!isBrowser || !appStore.actVid) return;
    const s = this.state;
    const generation = ++s.loadGeneration;
    const current = () => generation === s.loadGeneration;

    this.recordCurrentProgress();
    this.clearTimers();
    this.resume.reset();
    this.walk?.abort();
    this.walk = null;
    this.firstFrame.open();
    this.firstFrame = createGate();
    this.stopEngines();
    s.position = s.duration = s.bufferedEnd = 0;
    s.playing = false;

    let entry = appStore.actVid;
    s.historyPath = entry.path;
    s.historyKey = entry.fileKey || computeFileKey(entry);
    s.resumeAt = getResumePoint(entry);

    s.loadInProgress = true;
    s.loading = true;
    s.errorText = null;
    s.chapters = [];
    appStore.availableSubs = [];
    // The previous medium's cues go with it: a new load shows none until it activates its own.
    services.clearSubtitleTrack();
    const kept = this.loaded;
    this.loaded = null;
    stopComponent(this.component, null);
    try {
      this.video?.pause();
    } catch {
      // Nothing to pause.
    }
    this.releaseSource();

    try {
      const desktop = isDesktopHost();
      if (desktop || entry.isNativePath || entry.path.includes(':') || entry.path.includes('\\')) {
        const badgeGoes = entry.requiresRelink;
        entry.isNativePath = true;
        entry.requiresRelink = false;
        // The lists are raw state: a new list lets the sidebar drop the entry's relink mark.
        if (badgeGoes) appStore.vids = appStore.vids.slice();
      }
      if (entry.requiresRelink && !entry.isNativePath) {
        const relinked = await reconnectEntry(entry);
        if (!current()) return;
        if (relinked) {
          appStore.actVid = relinked;
          this.lastSeenPath = relinked.path;
          entry = relinked;
        }
      }
      if (entry.requiresRelink && !entry.isNativePath) {
        s.errorText = GHOST_FILE;
        return;
      }

      const loaded = await acquireFile(entry, current, forcedTier ? kept : null);
      if (!current()) return;
      if (!loaded) {
        s.errorText = GHOST_FILE;
        return;
      }
      this.loaded = loaded;
      s.sourceUrl = loaded.sourceUrl;
      s.historyKey = entry.fileKey;
      const file = loaded.file;

      const probe = await probeMedia(file);
      if (!current()) return;
      appStore.activeEngineTier = forcedTier ?? probe.recommendedTier;
      showProbedReadiness(appStore.activeEngineTier, probe.supportsRtxVsr);

      let embedded: Promise<SubtitleTrack[]> | null = null;
      if (file.name.toLowerCase().endsWith('.mkv')) {
        const walk = new AbortController();
        this.walk = walk;
        embedded = (await readMatroskaSideData(file, this.firstFrame.promise, walk.signal, current, s)).walk;
        if (!current()) return;
      }

      await this.readSiblingSubtitles(file.name, current);
      if (!current()) return;
      const walkSettled = embedded ? await settledNow(embedded) : null;
      if (walkSettled) appStore.availableSubs = [...walkSettled, ...appStore.availableSubs];

      if (appStore.activeEngineTier === 'TIER_3_WASM') {
        if (!(await this.setComponentSource(file, current))) return;
      } else if (!(await this.setVideoSource(file, current))) {
        return;
      }

      if (appStore.availableSubs.length > 0) {
        await services.activateSubtitleTrack(appStore.availableSubs[0].id);
        if (!current()) return;
      }
      if (embedded && !walkSettled) {
        joinEmbeddedWhenDone(embedded, current, services.activateSubtitleTrack);
        const gate = this.firstFrame;
        this.firstFrameCap = setTimeout(() => gate.open(), WALK_WAIT_CAP_MS);
      }

      const element = this.activeElement();
      if (element) {
        this.applySpeedAndLoop(element);
        try {
          await element.play();
        } catch {
          if (current()) s.playing = false;
        }
      }
    } catch (error) {
      if (!current()) return;
      s.errorText = messageOf(error);
      console.warn(`${LOG} Load error:`, error);
    } finally {
      if (current()) {
        s.loading = false;
        s.loadInProgress = false;
        // Nothing will play (a failure, or a refused autoplay): the walk need not wait.
        if (s.errorText !== null || !s.playing) this.firstFrame.open();
        this.updateVsrStatus();
      }
    }
  }

  /** Subtitle files of the library whose names start with the medium's base name. */
  private async readSiblingSubtitles(fileName: string, current: () => boolean): Promise<void> {
    const tracks = await readSiblingSubtitleTracks(fileName, appStore.subs, current);
    if (current()) appStore.availableSubs.push(...tracks);
  }

  private async setComponentSource(file: File, current: () => boolean): Promise<boolean> {
    const s = this.state;
    stopVideoElement(this.video);
    await loadVexiScript();
    if (!current()) return false;
    await this.env.waitForRender();
    if (!current()) return false;
    await this.env.nextFrame();
    if (!current()) return false;
    const component = this.component;
    if (!component) throw new Error('Komponen pemutar tidak tersedia.');
    component.src = file;
    component.volume = mapVolumeForVexi(s.volume);
    component.muted = s.muted;
    // The start position goes to the component once; the play and canplay handlers do not seek again.
    component.startat = s.resumeAt > MIN_RESUME_S ? s.resumeAt : 0;
    s.resumeAt = 0;
    services.resumeAudioContexts().catch(() => undefined);
    return true;
  }

  private async setVideoSource(file: File, current: () => boolean): Promise<boolean> {
    const s = this.state;
    stopComponent(this.component, null);
    if (!s.sourceUrl) s.sourceUrl = trackObjectUrl(file);
    await this.env.waitForRender();
    if (!current()) return false;
    const video = this.video;
    if (!video) throw new Error('Elemen video tidak tersedia.');
    if (video.getAttribute('src') !== s.sourceUrl) video.src = s.sourceUrl;
    video.volume = s.volume;
    video.muted = s.muted;
    if (!isDesktopHost()) services.attachMediaElementAudio(video, this.equalizerSettings);
    this.escalation.armStallWatch(video);
    return true;
  }

  applySpeedAndLoop(element: EngineElement): void {
    const speed = appStore.playbackSpeed;
    const target = element as VexiElement;
    const attempts: Array<() => void> = [
      () => {
        if ('playbackRate' in target) target.playbackRate = speed;
      },
      () => {
        if (typeof target.setPlaybackRate === 'function') target.setPlaybackRate(speed);
      },
      () => target.setAttribute('playbackrate', String(speed)),
      () => {
        if (typeof target.player?.setPlaybackRate === 'function') target.player.setPlaybackRate(speed);
      },
      () => {
        if ('loop' in target) target.loop = appStore.loopMode;
      }
    ];
    for (const attempt of attempts) {
      try {
        attempt();
      } catch {
        // Each way is tried on its own.
      }
    }
  }

  readonly equalizerSettings = () => ({ eqB: appStore.eqB, eqM: appStore.eqM, eqT: appStore.eqT, boost: appStore.boost });

  /** The audio hook-up before playback starts. */
  hookUpAudio(): void {
    if (isDesktopHost()) {
      const video = this.video;
      if (video && this.activeElement() === video) {
        this.suppressVolumeEvents(VOLUME_REAPPLY_SUPPRESS_MS);
        video.volume = this.state.volume;
        video.muted = this.state.muted;
      }
      return;
    }
    services.installEqualizerRouting(this.equalizerSettings);
    if (this.video) services.attachMediaElementAudio(this.video, this.equalizerSettings);
    if (this.state.playing) services.resumeAudioContexts().catch(() => undefined);
  }

  updateVsrStatus(): void {
    const element = this.activeElement();
    showGraphicsStatus(appStore.activeEngineTier, element !== null && element === this.video ? this.video : null);
  }

  firstFrameShown(): void {
    this.firstFrame.open();
  }

  /** The error panel's engine switch: the other tier. */
  switchEngine(): void {
    const target: EngineTier = appStore.activeEngineTier === 'TIER_3_WASM' ? 'TIER_1_DIRECT' : 'TIER_3_WASM';
    this.state.errorText = null;
    appStore.activeEngineTier = target;
    void this.loadMedia(target);
  }

  /** A paused medium must not start by itself when the page comes back. */
  keepPausedOnReturn(): void {
    if (this.state.playing) return;
    const element = this.activeElement();
    try {
      element?.pause();
    } catch {
      // Ignored.
    }
    if (this.isComponent(element)) {
      try {
        element._autoplayPendingVisible = false;
        element.pause();
      } catch {
        // Ignored.
      }
    }
  }
}

/** The promise's value when it has already settled, else null (checked without waiting for it). */
async function settledNow<T>(promise: Promise<T>): Promise<T | null> {
  const pending = Symbol('pending');
  const winner = await Promise.race([promise, Promise.resolve(pending)]);
  return winner === pending ? null : (winner as T);
}

