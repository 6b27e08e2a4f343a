// The events of either engine element mirrored into the player state, the HUD and the watch
// history: playing and paused, time and buffering, volume, the end of the medium and errors.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import { recordWatchProgress } from '$lib/history/watch_progress';
import { appStore } from '$lib/store/app_store.svelte';
import * as services from './collaborators';
import { bufferedEnd, type EngineElement } from './engine_element';
import type { Escalation } from './escalation';
import type { HudController } from './hud_controller.svelte';
import type { PlayerState } from './player_state';
import { MIN_RESUME_S, type ResumeSeek } from './resume_seek';

/** How long the volume events of a level the player itself hands the element are passed over. */
export const VOLUME_REAPPLY_SUPPRESS_MS = 50;

/** What the event handling reads and drives of the player. */
export interface EventedPlayer {
  readonly state: PlayerState;
  readonly hud: Pick<HudController, 'showHud' | 'showVolumeIndicator'>;
  readonly video: HTMLVideoElement | null;
  /** True while the player itself changes the engine's volume (not a user change). */
  readonly volumeSuppressed: boolean;
  readonly resume: ResumeSeek;
  readonly escalation: Pick<Escalation, 'handleEngineError' | 'disarmStallWatch'>;
  activeElement(): EngineElement | null;
  hookUpAudio(): void;
  updateVsrStatus(): void;
  recordCurrentProgress(): void;
  suppressVolumeEvents(ms: number): void;
  /** The medium's time moved: its first frame is on screen. */
  firstFrameShown(): void;
  /** Registers the media session for the element (transport). */
  onPlayRegistered(element: EngineElement): void;
  /** The medium ended without loop: the next one (transport). */
  onEndedNext(): void;
}

export class EngineEvents {
  constructor(private readonly player: EventedPlayer) {}

  /** Handles one event of either engine element; only errors count from an element not in use. */
  handle(event: Event): void {
    const element = event.currentTarget as EngineElement | null;
    if ((!element || element !== this.player.activeElement()) && event.type !== 'error') return;
    switch (event.type) {
      case 'play':
        return this.played(element);
      case 'pause':
        return this.paused(element);
      case 'timeupdate':
        return this.timeMoved(element);
      case 'progress':
        if (element) this.player.state.bufferedEnd = bufferedEnd(element);
        return;
      case 'loadedmetadata':
        return this.metadataRead(element);
      case 'canplay':
        this.player.state.loading = false;
        this.player.state.loadInProgress = false;
        if (element) this.player.resume.apply(element);
        this.player.updateVsrStatus();
        return;
      case 'waiting':
        this.player.state.loading = true;
        return;
      case 'playing':
        return this.playingAgain(element);
      case 'volumechange':
        return this.volumeChanged(element);
      case 'ended':
        return this.ended(element);
      case 'error':
        if (element === this.player.video) this.player.escalation.disarmStallWatch();
        void this.player.escalation.handleEngineError(element, event);
        return;
    }
  }

  private isHostVideo(element: EngineElement | null): element is HTMLVideoElement {
    return isDesktopHost() && this.player.video !== null && element === this.player.video;
  }

  private played(element: EngineElement | null): void {
    const { player } = this;
    const s = player.state;
    s.playing = true;
    player.hud.showHud();
    player.hookUpAudio();
    services.resumeAudioContexts().catch(() => undefined);
    if (this.isHostVideo(element) && element.muted && !s.muted) element.muted = false;
    if (services.hasLoadedCues() && !services.isCueLoopRunning()) services.startCueLoop();
    if (element) {
      player.resume.apply(element);
      player.onPlayRegistered(element);
    }
    player.updateVsrStatus();
  }

  private paused(element: EngineElement | null): void {
    const { player } = this;
    if (player.resume.takeRestartPause(element)) return;
    player.state.playing = false;
    player.hud.showHud();
    if (!player.state.loadInProgress) player.recordCurrentProgress();
  }

  private timeMoved(element: EngineElement | null): void {
    const s = this.player.state;
    // Time moves: the first frame is on screen, so the subtitle walk may read now.
    if (element && element.currentTime > 0) this.player.firstFrameShown();
    if (s.loadInProgress || !s.historyKey || !element) return;
    s.position = Number.isFinite(element.currentTime) ? element.currentTime : s.position;
    s.duration = positiveOr(element.duration, s.duration);
    if (s.position > MIN_RESUME_S && s.duration > 0) {
      recordWatchProgress(s.historyKey, s.position, s.duration, false, s.historyPath ?? undefined);
    }
  }

  private metadataRead(element: EngineElement | null): void {
    const { player } = this;
    const s = player.state;
    if (element === player.video) player.escalation.disarmStallWatch();
    if (element) s.duration = positiveOr(element.duration, s.duration);
    if (!s.loadInProgress && element) player.resume.apply(element);
    player.updateVsrStatus();
  }

  private playingAgain(element: EngineElement | null): void {
    const { player } = this;
    const s = player.state;
    s.loading = false;
    if (this.isHostVideo(element)) {
      if (element.muted && !s.muted) element.muted = false;
      if (element.volume !== s.volume) {
        player.suppressVolumeEvents(VOLUME_REAPPLY_SUPPRESS_MS);
        element.volume = s.volume;
      }
    }
    player.updateVsrStatus();
  }

  private volumeChanged(element: EngineElement | null): void {
    const { player } = this;
    const s = player.state;
    if (player.volumeSuppressed || !element) return;
    const muted = element.muted;
    // The component's volume is the curve of the player's level, not the level itself.
    const volume =
      appStore.activeEngineTier === 'TIER_3_WASM' ? s.volume : Math.round(Math.min(1, Math.max(0, element.volume)) * 100) / 100;
    // A load handing the element the player's own level changes nothing: no indicator.
    if (muted === s.muted && volume === s.volume) return;
    s.muted = muted;
    s.volume = volume;
    player.hud.showVolumeIndicator(s.muted ? 0 : s.volume);
  }

  private ended(element: EngineElement | null): void {
    const { player } = this;
    const s = player.state;
    s.playing = false;
    player.hud.showHud();
    if (!s.loadInProgress && s.historyKey && s.duration > 0) {
      recordWatchProgress(s.historyKey, s.duration, s.duration, true, s.historyPath ?? undefined);
    }
    if (appStore.loopMode && element) {
      element.currentTime = 0;
      Promise.resolve(element.play()).catch(() => undefined);
    } else {
      player.onEndedNext();
    }
  }
}

function positiveOr(value: number, fallback: number): number {
  return Number.isFinite(value) && value > 0 ? value : fallback;
}
