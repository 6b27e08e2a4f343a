// The HUD's own state and timers: when the bars show and hide, the play flash, the seek and
// volume indicators, the single/double click on the picture and the "copied" mark. Every timer
// is restarted by its next trigger and cleared by `clearTimers` (unmount, new load).

export const HUD_TIMING = {
  hidePlayingMs: 2_500,
  hidePausedMs: 3_500,
  flashMs: 450,
  seekIndicatorMs: 850,
  volumeIndicatorMs: 1_500,
  clickDelayMs: 200,
  copiedMs: 2_000
} as const;

export interface HudContext {
  hasMedium(): boolean;
  playing(): boolean;
  /** The settings dialog is open (it holds the HUD). */
  settingsOpen(): boolean;
  togglePlayback(): void;
  seekRelative(seconds: number): void;
  toggleFullscreen(): void;
}

type Timer = ReturnType<typeof setTimeout> | null;

export class HudController {
  state = $state({
    hudVisible: true,
    pointerOverBar: false,
    hoverFraction: null as number | null,
    speedMenuOpen: false,
    subtitleMenuOpen: false,
    equalizerOpen: false,
    onlineSearchOpen: false,
    dragOver: false,
    flashKind: null as 'play' | 'pause' | null,
    flashShown: false,
    seekShown: false,
    seekDirection: 'forward' as 'forward' | 'backward',
    seekSeconds: 10,
    volumeShown: false,
    volumeLevel: 1,
    folderNameCopied: false
  });

  private hideTimer: Timer = null;
  private flashTimer: Timer = null;
  private seekTimer: Timer = null;
  private volumeTimer: Timer = null;
  private clickTimer: Timer = null;
  private copiedTimer: Timer = null;

  constructor(private readonly context: HudContext) {}

  /** Something keeps the bars up: the pointer on a bar or the timeline, an open menu or dialog. */
  isHeld(): boolean {
    const s = this.state;
    return (
      s.pointerOverBar || s.hoverFraction !== null || s.subtitleMenuOpen || s.speedMenuOpen ||
      s.equalizerOpen || s.onlineSearchOpen || this.context.settingsOpen()
    );
  }

  showHud(): void {
    this.state.hudVisible = true;
    this.hideTimer = clear(this.hideTimer);
    if (!this.context.hasMedium() || this.isHeld()) return;
    const delay = this.context.playing() ? HUD_TIMING.hidePlayingMs : HUD_TIMING.hidePausedMs;
    this.hideTimer = setTimeout(() => {
      this.hideTimer = null;
      if (!this.isHeld()) this.state.hudVisible = false;
    }, delay);
  }

  hideHud(): void {
    this.hideTimer = clear(this.hideTimer);
    this.state.hudVisible = false;
  }

  closeMenus(): void {
    this.state.speedMenuOpen = false;
    this.state.subtitleMenuOpen = false;
    this.state.equalizerOpen = false;
  }

  /** The pointer left the player or the window lost focus: the bars go at once unless a dialog is open. */
  pointerLeft(): void {
    this.state.pointerOverBar = false;
    this.state.hoverFraction = null;
    this.closeMenus();
    if (this.context.hasMedium() && !this.context.settingsOpen() && !this.state.onlineSearchOpen) this.hideHud();
  }

  setPointerOverBar(over: boolean): void {
    this.state.pointerOverBar = over;
    this.showHud();
  }

  flashPlayState(kind: 'play' | 'pause'): void {
    this.state.flashKind = kind;
    this.state.flashShown = true;
    this.flashTimer = restart(this.flashTimer, () => {
      this.state.flashShown = false;
    }, HUD_TIMING.flashMs);
  }

  showSeekIndicator(seconds: number): void {
    if (!seconds) return;
    this.state.seekDirection = seconds > 0 ? 'forward' : 'backward';
    this.state.seekSeconds = Math.abs(seconds);
    this.state.seekShown = true;
    this.seekTimer = restart(this.seekTimer, () => {
      this.state.seekShown = false;
    }, HUD_TIMING.seekIndicatorMs);
  }

  showVolumeIndicator(level: number): void {
    const clamped = Math.min(1, Math.max(0, Number.isFinite(level) ? level : 0));
    this.state.volumeLevel = Math.round(clamped * 100) / 100;
    this.state.volumeShown = true;
    this.volumeTimer = restart(this.volumeTimer, () => {
      this.state.volumeShown = false;
    }, HUD_TIMING.volumeIndicatorMs);
  }

  showCopiedMark(): void {
    this.state.folderNameCopied = true;
    this.copiedTimer = restart(this.copiedTimer, () => {
      this.state.folderNameCopied = false;
    }, HUD_TIMING.copiedMs);
  }

  /** A click on the picture: close menus, else show the bars, else toggle playback after the double-click delay. */
  pictureClick(): void {
    const s = this.state;
    if (s.subtitleMenuOpen || s.speedMenuOpen || s.equalizerOpen) {
      this.closeMenus();
      return;
    }
    if (!s.hudVisible) {
      this.showHud();
      return;
    }
    if (this.clickTimer !== null) {
      this.clickTimer = clear(this.clickTimer);
      return;
    }
    this.clickTimer = setTimeout(() => {
      this.clickTimer = null;
      this.context.togglePlayback();
      this.showHud();
    }, HUD_TIMING.clickDelayMs);
  }

  /** A double click at `fraction` of the picture's width: left third back, right third forward, middle fullscreen. */
  pictureDoubleClick(fraction: number): void {
    this.clickTimer = clear(this.clickTimer);
    if (fraction < 0.33) this.context.seekRelative(-10);
    else if (fraction > 0.66) this.context.seekRelative(10);
    else this.context.toggleFullscreen();
  }

  /** Clears the flash and the pending click (the player closed). */
  clearPlaybackTimers(): void {
    this.flashTimer = clear(this.flashTimer);
    this.clickTimer = clear(this.clickTimer);
    this.state.flashShown = false;
  }

  clearTimers(): void {
    for (const timer of [this.hideTimer, this.flashTimer, this.seekTimer, this.volumeTimer, this.clickTimer, this.copiedTimer]) {
      clear(timer);
    }
    this.hideTimer = this.flashTimer = this.seekTimer = this.volumeTimer = this.clickTimer = this.copiedTimer = null;
    this.state.flashShown = false;
    this.state.seekShown = false;
    this.state.volumeShown = false;
    this.state.folderNameCopied = false;
  }
}

function clear(timer: Timer): null {
  if (timer !== null) clearTimeout(timer);
  return null;
}

function restart(timer: Timer, callback: () => void, ms: number): Timer {
  clear(timer);
  return setTimeout(callback, ms);
}
