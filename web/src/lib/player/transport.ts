// The transport operations on the player core's state and active element: play and pause,
// absolute and burst seeking with the native warm-up hint, volume with the component's curve,
// mute, next and previous in library order, fullscreen, picture-in-picture and the media session.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import { dispatchInstantSeek } from '$lib/bridge/native_bridge';
import { appStore, setActiveMedia } from '$lib/store/app_store.svelte';
import { persistence } from '$lib/store/persistence';
import * as services from './collaborators';
import type { EngineElement } from './engine_element';
import { nextEntry, previousEntry } from './media_navigation';
import type { PlayerCore } from './player_core.svelte';
import { clampToDuration, seekHintOffset } from './seek_hint';
import { clampVolume, mapVolumeForVexi } from './volume_curve';

export const SEEK_STEP_S = 10;
const VOLUME_SET_SUPPRESS_MS = 100;
const PIP_WINDOW = { width: 480, height: 270 };
export const PLAYER_CONTAINER_ID = 'plrWrap';

type FullscreenDocument = Document & {
  webkitFullscreenElement?: Element | null;
  mozFullScreenElement?: Element | null;
  msFullscreenElement?: Element | null;
  webkitExitFullscreen?: () => Promise<void> | void;
  mozCancelFullScreen?: () => Promise<void> | void;
  msExitFullscreen?: () => Promise<void> | void;
};
type FullscreenTarget = HTMLElement & {
  webkitRequestFullscreen?: () => Promise<void> | void;
  mozRequestFullScreen?: () => Promise<void> | void;
  msRequestFullscreen?: () => Promise<void> | void;
};

export function fullscreenElement(): Element | null {
  const doc = document as FullscreenDocument;
  return doc.fullscreenElement ?? doc.webkitFullscreenElement ?? doc.mozFullScreenElement ?? doc.msFullscreenElement ?? null;
}

export class Transport {
  constructor(private readonly core: PlayerCore) {
    core.onBurstStep = (sum, target) => {
      this.core.hud.showSeekIndicator(sum);
      this.sendSeekHint(target);
    };
    // The burst hinted its target at every step; the settling seek sends no second hint.
    core.onBurstSettle = (target) => this.seekTo(target, false);
    core.onPlayRegistered = (element) => this.registerMediaSession(element);
    core.onEndedNext = () => this.playNext();
  }

  private get state() {
    return this.core.state;
  }

  togglePlayback(): void {
    const element = this.core.activeElement();
    if (!element || !appStore.actVid) return;
    const paused = typeof element.paused === 'boolean' ? element.paused : !this.state.playing;
    if (paused) {
      this.core.hookUpAudio();
      try {
        Promise.resolve(element.play()).catch(() => undefined);
      } catch {
        // A refused start leaves the element paused; its pause event follows.
      }
      this.state.playing = true;
      this.core.hud.flashPlayState('play');
    } else {
      element.pause();
      this.state.playing = false;
      this.core.hud.flashPlayState('pause');
    }
    this.core.hud.showHud();
  }

  /** The native warm-up hint for a seek to `target` seconds (desktop host, duration known). */
  private sendSeekHint(target: number): void {
    const entry = appStore.actVid;
    const duration = this.state.duration;
    if (!isDesktopHost() || !entry?.path || !(duration > 0)) return;
    const size = entry.size ?? entry.file?.size ?? 0;
    void dispatchInstantSeek(entry.path, seekHintOffset(target, duration, size), size);
  }

  /** An absolute seek; `hint` false only for the burst's own settling seek. */
  seekTo(seconds: number, hint = true): void {
    this.core.burst.cancel();
    const element = this.core.activeElement();
    if (!element || !Number.isFinite(seconds)) return;
    if (hint) this.sendSeekHint(seconds);
    element.currentTime = clampToDuration(seconds, this.state.duration);
    if (element.paused && services.hasLoadedCues()) services.startCueLoop();
  }

  seekRelative(seconds: number): void {
    if (!this.core.activeElement() && !appStore.actVid) return;
    this.core.burst.step(seconds);
  }

  setVolume(level: number): void {
    const s = this.state;
    this.core.suppressVolumeEvents(VOLUME_SET_SUPPRESS_MS);
    s.volume = clampVolume(level);
    s.muted = s.volume === 0;
    this.applyVolumeToElement();
    if (!s.muted && s.playing) services.resumeAudioContexts().catch(() => undefined);
    this.core.hud.showVolumeIndicator(s.muted ? 0 : s.volume);
  }

  private applyVolumeToElement(): void {
    const s = this.state;
    const element = this.core.activeElement();
    if (!element) return;
    if (this.core.isComponent(element)) {
      element.volume = mapVolumeForVexi(s.volume);
      element.muted = s.muted;
    } else {
      element.volume = s.volume;
      element.muted = s.muted;
    }
  }

  toggleMute(): void {
    const s = this.state;
    const element = this.core.activeElement();
    if (element) {
      element.muted = !element.muted;
      s.muted = element.muted;
    } else {
      s.muted = !s.muted;
    }
    if (!s.muted && s.playing) services.resumeAudioContexts().catch(() => undefined);
    this.core.hud.showVolumeIndicator(s.muted ? 0 : s.volume);
  }

  /** The arrow keys' step: a positive step unmutes first; the result mutes at 0. */
  adjustVolume(delta: number): void {
    const s = this.state;
    const step = delta || 0.05;
    if (s.muted && step > 0) s.muted = false;
    const base = s.muted ? 0 : s.volume;
    this.setVolume(clampVolume(base + step));
  }

  /** "tavelo-volume-set": a given level and/or mute state, applied as given. */
  applyVolumeSet(volume: unknown, muted: unknown): void {
    const s = this.state;
    this.core.suppressVolumeEvents(VOLUME_SET_SUPPRESS_MS);
    if (typeof volume === 'number' && Number.isFinite(volume)) s.volume = clampVolume(volume);
    if (typeof muted === 'boolean') s.muted = muted;
    this.applyVolumeToElement();
    this.core.hud.showVolumeIndicator(s.muted ? 0 : s.volume);
  }

  playNext(): void {
    const next = nextEntry(appStore.vids, appStore.actVid, appStore.loopMode);
    if (next) setActiveMedia(next);
  }

  playPrevious(): void {
    const previous = previousEntry(appStore.vids, appStore.actVid);
    if (previous) setActiveMedia(previous);
  }

  private restoreSidebar(): void {
    const s = this.state;
    appStore.isSdbOpen = s.sidebarBeforeFullscreen ?? persistence.get('tl_sdb', true) === true;
    s.sidebarBeforeFullscreen = null;
  }

  private saveAndCloseSidebar(): void {
    const s = this.state;
    if (s.sidebarBeforeFullscreen === null) s.sidebarBeforeFullscreen = appStore.isSdbOpen;
    appStore.isSdbOpen = false;
  }

  async toggleFullscreen(): Promise<void> {
    const s = this.state;
    const doc = document as FullscreenDocument;
    if (fullscreenElement()) {
      try {
        const exit = doc.exitFullscreen ?? doc.webkitExitFullscreen ?? doc.mozCancelFullScreen ?? doc.msExitFullscreen;
        await exit?.call(doc);
      } catch {
        // Leaving fullscreen may fail when the engine already left it.
      }
      s.fullscreen = false;
      this.restoreSidebar();
      this.core.hud.showHud();
      return;
    }
    const container = document.getElementById(PLAYER_CONTAINER_ID) as FullscreenTarget | null;
    if (!container) return;
    this.saveAndCloseSidebar();
    try {
      const request = container.requestFullscreen ?? container.webkitRequestFullscreen ?? container.mozRequestFullScreen ?? container.msRequestFullscreen;
      if (!request) throw new Error('Fullscreen is not available');
      await request.call(container);
      s.fullscreen = true;
      this.core.hud.showHud();
      const orientation = screen.orientation as ScreenOrientation & { lock?: (o: string) => Promise<void> };
      orientation?.lock?.('landscape').catch(() => undefined);
    } catch {
      this.restoreSidebar();
    }
  }

  /** Any fullscreen change (also Escape): sidebar bookkeeping follows the real state. */
  fullscreenChanged(): void {
    const inFullscreen = fullscreenElement() !== null;
    this.state.fullscreen = inFullscreen;
    if (inFullscreen) this.saveAndCloseSidebar();
    else if (this.state.sidebarBeforeFullscreen !== null) this.restoreSidebar();
    this.core.hud.showHud();
    this.core.updateVsrStatus();
  }

  async togglePictureInPicture(): Promise<void> {
    try {
      const doc = document as Document & { pictureInPictureElement?: Element | null; exitPictureInPicture?: () => Promise<void> };
      if (doc.pictureInPictureElement) {
        await doc.exitPictureInPicture?.();
        return;
      }
      const element = this.core.activeElement();
      if (this.core.isComponent(element)) {
        if (typeof element.togglePictureInPicture === 'function') return void (await element.togglePictureInPicture());
        if (typeof element.togglePiP === 'function') return void (await element.togglePiP());
        if (typeof element.requestPictureInPicture === 'function') return void (await element.requestPictureInPicture());
        const inner = element.video ?? element.shadowRoot?.querySelector('video');
        if (inner) return void (await inner.requestPictureInPicture());
      }
      const video = this.core.video;
      if (video && typeof video.requestPictureInPicture === 'function') {
        await video.requestPictureInPicture();
        return;
      }
      const documentPip = (window as Window & { documentPictureInPicture?: { requestWindow(o: object): Promise<Window> } })
        .documentPictureInPicture;
      const container = document.getElementById(PLAYER_CONTAINER_ID);
      if (documentPip && container) {
        const pipWindow = await documentPip.requestWindow(PIP_WINDOW);
        pipWindow.document.body.append(container.cloneNode(true));
      }
    } catch (error) {
      console.warn('[Tavelo PiP] PiP toggle failed:', error);
    }
  }

  /** Media-session actions for `element`; their seeks send no warm-up hint. */
  registerMediaSession(element: EngineElement): void {
    if (typeof navigator === 'undefined' || !('mediaSession' in navigator)) return;
    const session = navigator.mediaSession;
    const handlers: Array<[MediaSessionAction, MediaSessionActionHandler]> = [
      ['play', () => Promise.resolve(element.play()).catch(() => undefined)],
      ['pause', () => element.pause()],
      ['seekbackward', (details) => {
        element.currentTime = Math.max(0, element.currentTime - (details.seekOffset ?? SEEK_STEP_S));
      }],
      ['seekforward', (details) => {
        const duration = Number.isFinite(element.duration) ? element.duration : 0;
        element.currentTime = Math.min(duration, element.currentTime + (details.seekOffset ?? SEEK_STEP_S));
      }]
    ];
    for (const [action, handler] of handlers) {
      try {
        session.setActionHandler(action, handler);
      } catch {
        // An action the platform does not know is skipped.
      }
    }
  }
}
