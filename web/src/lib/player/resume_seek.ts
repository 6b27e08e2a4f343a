// The resume point of a medium in the video-element tier: applied once the element can seek,
// dropped within 3 s of the end. The component takes its start position with its source instead.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import type { EngineElement } from './engine_element';
import type { PlayerState } from './player_state';

/** Positions up to this are no resume point (and are not recorded as watched). */
export const MIN_RESUME_S = 2;
const RESUME_END_MARGIN_S = 3;
/** After the resume seek: looks for a stalled element, and the advance a playing one makes between looks. */
const STALL_LOOKS = 3;
const STALL_LOOK_MS = 1_000;
const STALL_MIN_ADVANCE_S = 0.05;
const HAVE_FUTURE_DATA = 3;

export interface ResumingPlayer {
  readonly state: PlayerState;
  readonly video: HTMLVideoElement | null;
}

export class ResumeSeek {
  /** Pause events still to come from pauses the player made only to start the element again. */
  private restartPauses = 0;

  constructor(private readonly player: ResumingPlayer) {}

  /** A new load: no restart of the previous medium is pending. */
  reset(): void {
    this.restartPauses = 0;
  }

  /** Applies the pending resume point unless it lies within 3 s of the end; it is used up either way. */
  apply(element: EngineElement): void {
    const s = this.player.state;
    if (!(s.resumeAt > MIN_RESUME_S)) return;
    const duration = Number.isFinite(element.duration) ? element.duration : 0;
    if (duration > 0) s.duration = duration;
    if (s.duration === 0 || s.resumeAt < s.duration - RESUME_END_MARGIN_S) {
      try {
        element.currentTime = s.resumeAt;
        const video = this.player.video;
        if (isDesktopHost() && video && element === video) this.restartAfterSeek(video);
      } catch {
        // The element refuses seeks before its metadata: nothing to apply.
      }
    }
    s.resumeAt = 0;
  }

  /** Whether a pause event of `element` is one of the player's own restarts (passed over). */
  takeRestartPause(element: EngineElement | null): boolean {
    if (this.restartPauses === 0 || element === null || element !== this.player.video) return false;
    this.restartPauses--;
    return true;
  }

  /**
   * The host's video element can end a seek made while it starts (a Matroska file resumed) stuck
   * at the target, claiming to play; pausing and playing again restarts its pipeline. Done once
   * the resume seek has ended, only when the medium is meant to play, and again while it still
   * claims to play with its time standing still (a loaded machine can lose the first restart).
   */
  private restartAfterSeek(video: HTMLVideoElement): void {
    const generation = this.player.state.loadGeneration;
    const current = () => generation === this.player.state.loadGeneration && video === this.player.video;
    video.addEventListener(
      'seeked',
      () => {
        if (!current()) return;
        if (!video.paused) this.restart(video);
        this.watchForStall(video, current);
      },
      { once: true }
    );
  }

  /** Looks `STALL_LOOKS` times, a second apart, and restarts an element that plays without moving. */
  private watchForStall(video: HTMLVideoElement, current: () => boolean): void {
    let last = video.currentTime;
    let looks = STALL_LOOKS;
    const look = () => {
      if (!current() || looks-- === 0) return;
      const playing = !video.paused && !video.seeking && video.readyState >= HAVE_FUTURE_DATA;
      if (playing && video.currentTime > last + STALL_MIN_ADVANCE_S) return;
      if (playing) this.restart(video);
      last = video.currentTime;
      setTimeout(look, STALL_LOOK_MS);
    };
    setTimeout(look, STALL_LOOK_MS);
  }

  private restart(video: HTMLVideoElement): void {
    // The pause event of this pause arrives later: it is not the user's and is passed over.
    this.restartPauses++;
    video.pause();
    Promise.resolve(video.play()).catch(() => undefined);
  }
}
