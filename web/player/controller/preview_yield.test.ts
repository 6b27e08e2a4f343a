import { describe, expect, it } from 'vitest';
import type { PlayerState } from './player_state';
import { PREVIEW_MIN_PICTURE_QUEUE, playbackNeedOf, type PlaybackNeed } from './preview_yield';

const AHEAD = PREVIEW_MIN_PICTURE_QUEUE;

describe('when the previews give way to playback', () => {
  it.each<[PlayerState, number, boolean, PlaybackNeed]>([
    ['loading', 0, false, 'seek'],
    ['seeking', 40, false, 'seek'],
    ['seeking', 0, true, 'seek'],
    ['buffering', 40, false, 'refill'], // catching up: pictures queued do not make it ahead
    ['playing', AHEAD - 1, false, 'refill'],
    ['playing', 0, false, 'refill'], // sound buffered ahead does not count
    ['playing', 40, true, 'refill'], // a playback read waits for the file
    ['playing', AHEAD, false, null],
    ['playing', 60, false, null],
    ['paused', 0, true, null],
    ['ready', 0, false, null],
    ['ended', 0, false, null],
    ['idle', 0, false, null],
    ['error', 0, false, null],
  ])('%s with %i pictures queued, a read waiting: %s -> %s', (state, picturesQueued, readWaiting, need) => {
    expect(playbackNeedOf({ state, picturesQueued, readWaiting })).toBe(need);
  });
});
