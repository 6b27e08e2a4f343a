import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appStore } from '$lib/store/app_store.svelte';
import type { MediaEntry } from '$lib/store/types';
import { resumePointFor } from '$lib/history/watch_history_entry';
import { fakeElement, engineEvent, playerWith } from './test_support';
import { formatTime } from './format_time';
import { nextEntry, previousEntry } from './media_navigation';
import { mapVolumeForVexi } from './volume_curve';

const bridge = vi.hoisted(() => ({ desktop: true, hints: [] as Array<[string, number, number]> }));
vi.mock('$lib/bridge/desktop_host', () => ({ isDesktopHost: () => bridge.desktop }));
vi.mock('$lib/bridge/native_bridge', () => ({
  dispatchInstantSeek: async (path: string, offset: number, size: number) => {
    bridge.hints.push([path, offset, size]);
    return null;
  },
  readNativeTextFile: async () => '',
  toAssetUrl: async (path: string) => path
}));

const entry = (path: string, extra: Partial<MediaEntry> = {}): MediaEntry => ({
  fileHndl: null, file: null, path, name: path.split('/').pop() ?? path, requiresRelink: false, isAudio: false,
  addedAt: 0, fileKey: '', isNativePath: true, size: 1_000_000, ...extra
});

beforeEach(() => {
  vi.useFakeTimers();
  bridge.hints = [];
  bridge.desktop = true;
  appStore.actVid = entry('/media/film.mkv');
  appStore.activeEngineTier = 'TIER_1_DIRECT';
});
afterEach(() => {
  vi.useRealTimers();
  appStore.actVid = null;
});

describe('burst seeking', () => {
  it('three steps within 180 ms show +10/+20/+30, send three hints and seek once', () => {
    const element = fakeElement({ currentTime: 40 });
    const { core, hud, transport } = playerWith(element);
    core.state.duration = 100;
    const shown: number[] = [];
    for (let i = 0; i < 3; i++) {
      transport.seekRelative(10);
      shown.push(hud.state.seekSeconds);
      expect(element.currentTime).toBe(40);
      vi.advanceTimersByTime(100);
    }
    expect(shown).toEqual([10, 20, 30]);
    expect(bridge.hints).toEqual([
      ['/media/film.mkv', 500_000, 1_000_000], ['/media/film.mkv', 600_000, 1_000_000], ['/media/film.mkv', 700_000, 1_000_000]
    ]);
    vi.advanceTimersByTime(80);
    expect(element.currentTime).toBe(70);
    // The settling seek sends no hint of its own: one hint per step, one engine seek.
    expect(bridge.hints).toHaveLength(3);
  });

  it('right then left returns to where the burst began; the indicator keeps +10 until it expires', () => {
    const element = fakeElement({ currentTime: 30 });
    const { core, hud, transport } = playerWith(element);
    core.state.duration = 100;
    transport.seekRelative(10);
    vi.advanceTimersByTime(50);
    transport.seekRelative(-10);
    expect([hud.state.seekShown, hud.state.seekDirection, hud.state.seekSeconds]).toEqual([true, 'forward', 10]);
    vi.advanceTimersByTime(180);
    expect(element.currentTime).toBe(30);
    vi.advanceTimersByTime(850);
    expect(hud.state.seekShown).toBe(false);
  });

  it.each([
    ['past the end', 95, 10, 100, 1_000_000],
    ['before the start', 4, -10, 0, 0]
  ])('clamps %s, and the hint comes from the clamped target', (_name, start, step, landed, offset) => {
    const element = fakeElement({ currentTime: start });
    const { core, transport } = playerWith(element);
    core.state.duration = 100;
    transport.seekRelative(step);
    vi.advanceTimersByTime(200);
    expect(element.currentTime).toBe(landed);
    expect(bridge.hints.map(([, byte]) => byte)).toEqual([offset]);
  });

  it('an absolute seek cancels a pending burst; no hints off the desktop host or without a duration', () => {
    const element = fakeElement({ currentTime: 10 });
    const { core, transport } = playerWith(element);
    bridge.desktop = false;
    core.state.duration = 100;
    transport.seekRelative(10);
    transport.seekTo(55);
    vi.advanceTimersByTime(500);
    expect(element.currentTime).toBe(55);
    bridge.desktop = true;
    core.state.duration = 0;
    transport.seekTo(12);
    expect([element.currentTime, bridge.hints]).toEqual([0, []]);
  });
});

describe('volume', () => {
  it.each([
    ['up from 0.4 muted unmutes to 0.45', 0.4, true, 0.05, 0.45, false],
    ['down from 0.05 mutes at 0', 0.05, false, -0.05, 0, true],
    ['up stops at 1', 0.98, false, 0.05, 1, false],
    ['down from 0.4 muted stays muted at 0', 0.4, true, -0.05, 0, true]
  ])('%s', (_name, volume, muted, delta, level, mutedAfter) => {
    const element = fakeElement();
    const { core, transport, hud } = playerWith(element);
    Object.assign(core.state, { volume, muted });
    transport.adjustVolume(delta);
    expect([core.state.volume, core.state.muted, element.volume, element.muted]).toEqual([level, mutedAfter, level, mutedAfter]);
    expect(hud.state.volumeLevel).toBe(mutedAfter ? 0 : level);
  });

  it.each([
    [-1, 0], [0, 0], [0.1, 0.668], [0.5, 0.8998], [0.999, 0.99985], [1, 1], [2, 1], [Number.NaN, 0]
  ])('mapVolumeForVexi(%s) = %s', (level, mapped) => {
    expect(mapVolumeForVexi(level)).toBeCloseTo(mapped, 3);
  });

  it('the component gets the curved level, the state keeps the linear one', () => {
    const component = fakeElement();
    const { core, transport } = playerWith(fakeElement());
    core.component = component as never;
    appStore.activeEngineTier = 'TIER_3_WASM';
    transport.setVolume(0.5);
    expect([core.state.volume, component.volume]).toEqual([0.5, mapVolumeForVexi(0.5)]);
  });
});

describe('resume', () => {
  const history = (position: number, duration: number) => [
    { fileKey: '/media/film.mkv', path: '/media/film.mkv', position, duration, watchedAt: 0, timestamp: position, date: 0 }
  ];
  it.each([
    ['96 s of 100 s counts as watched: from the start', 96, 100, 100, 0],
    ['1.5 s is barely started: from the start', 1.5, 100, 100, 0],
    ['50 s resumes at 50 s', 50, 100, 100, 50],
    ['a point 3 s before the element\'s end is dropped', 17, 100, 20, 0],
    ['a point just over 3 s before the end is kept', 16.5, 100, 20, 16.5]
  ])('%s', (_name, position, recorded, elementDuration, expected) => {
    const element = fakeElement({ duration: elementDuration });
    const { core } = playerWith(element);
    core.state.resumeAt = resumePointFor(history(position, recorded), appStore.actVid);
    core.events.handle(engineEvent('play', element));
    expect(element.currentTime).toBe(expected);
    expect(core.state.resumeAt).toBe(0);
  });

  it('the component tier does not seek again on play or canplay (its start position went through startat)', () => {
    const component = fakeElement({ duration: 100 });
    const { core } = playerWith(fakeElement());
    core.component = component as never;
    appStore.activeEngineTier = 'TIER_3_WASM';
    core.state.resumeAt = 0;
    for (const type of ['play', 'canplay', 'loadedmetadata']) core.events.handle(engineEvent(type, component));
    expect(component.currentTime).toBe(0);
  });
});

describe('next and previous', () => {
  const list = [entry('/a.mkv'), entry('/b.mkv'), entry('/c.mkv')];
  it.each([
    ['next in the middle', nextEntry(list, list[1], false), '/c.mkv'],
    ['next on the last without loop', nextEntry(list, list[2], false), null],
    ['next on the last with loop wraps', nextEntry(list, list[2], true), '/a.mkv'],
    ['previous on the first never wraps', previousEntry(list, list[0]), null],
    ['previous in the middle', previousEntry(list, list[1]), '/a.mkv'],
    ['one entry only', nextEntry([list[0]], list[0], true), null],
    ['found by path, not by identity', nextEntry(list, { path: '/a.mkv' }, false), '/b.mkv'],
    ['an entry not in the list', nextEntry(list, { path: '/z.mkv' }, true), null]
  ])('%s', (_name, found, path) => {
    expect(found?.path ?? null).toBe(path);
  });
});

describe('formatTime', () => {
  it.each([
    [59.9, '00:59'], [61, '01:01'], [3661, '1:01:01'], [-1, '00:00'], [Number.NaN, '00:00'],
    [Number.POSITIVE_INFINITY, '00:00'], [0, '00:00'], [36000, '10:00:00']
  ])('%s -> %s', (seconds, text) => {
    expect(formatTime(seconds)).toBe(text);
  });
});
