// What follows an engine's failure on the medium: a video element that failed (or read nothing
// of its source in time) hands a readable file to the playback component; a file that cannot be
// read is reported missing, and a component that failed on a readable file reports the format.
import { appStore } from '$lib/store/app_store.svelte';
import type { EngineTier } from '$lib/store/types';
import type { EngineElement } from './engine_element';
import { isLoadedFileReadable, type LoadedFile } from './file_acquisition';
import type { PlayerState } from './player_state';

export const COMPATIBILITY_NOTICE = 'Memuat pemutar kompatibilitas...';
export const NOT_FOUND_TEXT = 'File media tidak ditemukan.';
export const UNPLAYABLE_TEXT = 'Format file tidak dapat diputar atau data media rusak.';
const UNSUPPORTED_TEXT = 'Format file media tidak didukung.';
/**
 * How long the video element may sit on a new source without reading anything (no metadata,
 * ready state 0) before the player takes it for an element failure. The element can stall on
 * a file it cannot open without ever sending an error.
 */
export const ELEMENT_STALL_MS = 10_000;

/** What the escalation reads and drives of the player. */
export interface EscalatingPlayer {
  readonly state: PlayerState;
  readonly video: HTMLVideoElement | null;
  /** The file the current load plays (null before it was obtained). */
  readonly loaded: LoadedFile | null;
  activeElement(): EngineElement | null;
  loadMedia(forcedTier: EngineTier): Promise<void>;
  showNotice(text: string): void;
}

export class Escalation {
  /** Fires when the video element made no progress on its new source in time. */
  private stallTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly player: EscalatingPlayer) {}

  /** Takes a video element that has read nothing of its source in time for one that failed. */
  armStallWatch(video: HTMLVideoElement): void {
    this.disarmStallWatch();
    const generation = this.player.state.loadGeneration;
    this.stallTimer = setTimeout(() => {
      this.stallTimer = null;
      const stale = generation !== this.player.state.loadGeneration || this.player.video !== video;
      if (stale || video.readyState > 0 || video.error) return;
      console.warn(`[Tavelo Player] The video element read nothing of the medium in ${ELEMENT_STALL_MS} ms: taken as a playback error`);
      void this.handleEngineError(video, new Event('error'));
    }, ELEMENT_STALL_MS);
  }

  disarmStallWatch(): void {
    if (this.stallTimer !== null) clearTimeout(this.stallTimer);
    this.stallTimer = null;
  }

  /**
   * An engine gave up on the medium. The component also announces the errors it recovers from by
   * reloading in software (`softwareFallback` on the event): those are not the load's end.
   */
  async handleEngineError(element: EngineElement | null, event: Event): Promise<void> {
    const { player } = this;
    const s = player.state;
    if (s.escalating || !appStore.actVid) return;
    if ((event as Event & { softwareFallback?: boolean }).softwareFallback === true) {
      console.info('[Tavelo Player] The component reloads this medium with software decoding');
      return;
    }
    // A stale element (emptied by the tier change) reports its own teardown: not this medium's fault.
    if (element && element !== player.activeElement()) return;
    console.warn('[Tavelo Player] Media error event encountered:', (element as HTMLMediaElement | null)?.error ?? event);
    // Held while the file is checked, so a second error event does not start a second escalation.
    s.escalating = true;
    const generation = s.loadGeneration;
    const readable = await isLoadedFileReadable(player.loaded);
    if (generation !== s.loadGeneration) {
      s.escalating = false;
      return;
    }
    if (!readable || appStore.activeEngineTier === 'TIER_3_WASM') {
      s.errorText = readable ? UNPLAYABLE_TEXT : NOT_FOUND_TEXT;
      s.loading = false;
      s.escalating = false;
      return;
    }
    console.info('[Tavelo Engine] Native playback failed, escalating to Tier 3 WASM engine...');
    player.showNotice(COMPATIBILITY_NOTICE);
    try {
      await player.loadMedia('TIER_3_WASM');
    } catch (error) {
      console.warn('[Tavelo Engine] Auto-escalation error:', error);
      s.errorText = UNSUPPORTED_TEXT;
    } finally {
      s.escalating = false;
      s.loading = false;
    }
  }
}
