// Which queued frame goes on screen at playback time t. Frames are shown in order: a tick that
// comes late (a missed refresh, a long task on the page) draws the frame it missed rather than
// skipping to the newest one, so a short delay costs no frame; only frames too late to be worth
// showing are passed over, and those are counted as dropped by the caller.

/** A frame is due this far ahead of the clock (s). */
export const DUE_AHEAD_S = 0.005;
/** Frames this much older than the one on screen are refused as going backwards (s). */
export const BACKWARDS_SLACK_S = 0.0005;
/** A due frame late by less than this many frame intervals is still drawn. */
export const LATE_FRAME_INTERVALS = 2;
/** ... and by less than this many seconds, whatever the frame rate. */
export const LATE_FRAME_MAX_S = 0.1;

export interface DueFrame {
  /** Index of the frame to draw, -1 = none. */
  index: number;
  /** Frames in the window refused as older than the picture on screen. */
  refused: number;
}

/** How late a due frame may be and still be drawn, for frames `interval` seconds apart. */
export function lateFrameLimit(interval: number): number {
  return Math.min(LATE_FRAME_INTERVALS * interval, LATE_FRAME_MAX_S);
}

/**
 * `times`: the queue's frame times (s), ascending; `last`: the time of the frame on screen (-1 =
 * none); `window`: how far past t the walk looks; `interval`: 1 / frame rate. The earliest due frame
 * within the late limit is chosen; when every due frame is later than that, the latest due one (the
 * older ones can no longer be shown in time). With nothing due, the head is taken when it is at most
 * one interval ahead.
 */
export function dueFrame(times: ArrayLike<number>, t: number, last: number, window: number, interval: number): DueFrame {
  const late = lateFrameLimit(interval);
  let earliest = -1;
  let latest = -1;
  let refused = 0;
  for (let k = 0; k < times.length; k++) {
    const ft = times[k];
    if (ft > t + window) break;
    if (ft < last - BACKWARDS_SLACK_S) {
      refused++;
      continue;
    }
    if (ft <= t + DUE_AHEAD_S) {
      if (earliest < 0 && ft >= t - late) earliest = k;
      latest = k;
    }
  }
  let index = earliest >= 0 ? earliest : latest;
  if (index < 0 && times.length > 0 && times[0] >= last - BACKWARDS_SLACK_S && times[0] <= t + interval) index = 0;
  return { index, refused };
}
