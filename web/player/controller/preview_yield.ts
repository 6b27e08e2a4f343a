// When the seek previews give way to playback. Their work on the page's thread (the engine's
// slices, a key frame's hand-over to the thumbnail worker, the strip's drawing) runs between
// playback's own tasks; while playback has no pictures to spare, or waits for the file, a preview
// task that comes before its next draw can make it miss the frame.
import type { PlayerState } from './player_state';

/**
 * What playback needs at the moment: 'seek' while it loads or seeks (the previews wait, up to
 * 3 s a thumbnail), 'refill' while it catches up (they wait a moment), null when it is ahead or
 * at rest.
 */
export type PlaybackNeed = 'seek' | 'refill' | null;

/** Playback's pictures are comfortably ahead of the clock with this many queued for the screen. */
export const PREVIEW_MIN_PICTURE_QUEUE = 6;

export interface PlaybackMoment {
  state: PlayerState;
  /** Decoded pictures waiting for their time on the screen. */
  picturesQueued: number;
  /** A read of playback's source waits for the file now. */
  readWaiting: boolean;
}

/**
 * Playback plays on its pictures: sound buffered ahead does not keep a frame from missing its
 * draw, so it does not count here.
 */
export function playbackNeedOf({ state, picturesQueued, readWaiting }: PlaybackMoment): PlaybackNeed {
  if (state === 'loading' || state === 'seeking') return 'seek';
  if (state === 'buffering') return 'refill';
  if (state !== 'playing') return null;
  return readWaiting || picturesQueued < PREVIEW_MIN_PICTURE_QUEUE ? 'refill' : null;
}
