// @vitest-environment jsdom
// The load sequence and the escalation after an engine error: the file a load obtained is kept
// whatever the library does to its entries, and "not found" is said only of a file that cannot
// be read.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appStore } from '$lib/store/app_store.svelte';
import type { MediaEntry } from '$lib/store/types';
import { COMPATIBILITY_NOTICE, ELEMENT_STALL_MS, NOT_FOUND_TEXT, UNPLAYABLE_TEXT } from './escalation';
import { GHOST_FILE } from './player_state';
import { fakeElement, playerWith } from './test_support';

const host = vi.hoisted(() => ({
  desktop: true,
  /** Local files that exist, by path, with their size. */
  files: new Map<string, number>(),
  tier: 'TIER_1_DIRECT' as 'TIER_1_DIRECT' | 'TIER_3_WASM',
  vsr: false
}));
vi.mock('$lib/bridge/desktop_host', () => ({ isDesktopHost: () => host.desktop }));
vi.mock('$lib/bridge/native_bridge', () => ({
  isDesktopHost: () => host.desktop,
  toAssetUrl: async (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
  statNativeFile: async (path: string) => (host.files.has(path) ? { size: host.files.get(path)!, mtime: 7 } : null),
  readNativeFileRange: async (path: string, offset: number, length: number) => {
    const size = host.files.get(path);
    return size === undefined ? new Uint8Array(0) : new Uint8Array(Math.max(0, Math.min(length, size - offset)));
  },
  readNativeTextFile: async () => ''
}));
vi.mock('$lib/probes/media_probe', () => ({
  probeMedia: async () => ({ recommendedTier: host.tier, supportsRtxVsr: host.vsr })
}));
vi.mock('$lib/probes/script_loaders', async (original) => ({
  ...(await original<typeof import('$lib/probes/script_loaders')>()),
  loadVexiScript: async () => undefined
}));

const nativeEntry = (path: string, extra: Partial<MediaEntry> = {}): MediaEntry => ({
  fileHndl: null, file: null, path, name: path.split('/').pop()!, requiresRelink: false, isAudio: false,
  addedAt: 0, fileKey: '', isNativePath: true, nativePath: path, ...extra
});

/** A player whose video element and component are fakes; the component records its sources. */
function player() {
  const attributes = new Map<string, string>();
  const video = Object.assign(fakeElement(), {
    getAttribute: (name: string) => attributes.get(name) ?? null,
    removeAttribute: (name: string) => attributes.delete(name),
    load: () => undefined,
    set src(value: string) {
      attributes.set('src', value);
    }
  });
  const { core } = playerWith(video);
  const sources: unknown[] = [];
  const component = fakeElement();
  Object.defineProperty(component, 'src', { set: (value: unknown) => sources.push(value) });
  core.component = component as never;
  return { core, video, sources };
}

const errorEvent = (element: unknown) => ({ type: 'error', currentTarget: element }) as unknown as Event;

beforeEach(() => {
  host.desktop = true;
  host.files = new Map([['/media/film.mkv', 5_000]]);
  host.tier = 'TIER_1_DIRECT';
  host.vsr = false;
  Object.assign(appStore, { vids: [], subs: [], dirs: [], watchHistory: [], actVid: null, activeEngineTier: 'TIER_1_DIRECT' });
});
afterEach(() => {
  appStore.actVid = null;
});

describe('escalation after a video-element error', () => {
  it('keeps the file across a rescan that replaced the entry, and reloads it in the component', async () => {
    const { core, video, sources } = player();
    appStore.vids = [nativeEntry('/media/film.mkv', { size: 5_000 })];
    appStore.actVid = appStore.vids[0];
    await core.loadMedia();
    const played = core.loaded?.file;
    expect(played?.size).toBe(5_000);
    // A focus rescan: fresh entries without the file, the active medium re-pointed at one.
    appStore.vids = [nativeEntry('/media/film.mkv', { size: 5_000 })];
    appStore.actVid = appStore.vids[0];

    await core.escalation.handleEngineError(video as never, errorEvent(video));
    expect(core.state.noticeText).toBe(COMPATIBILITY_NOTICE);
    expect(appStore.activeEngineTier).toBe('TIER_3_WASM');
    expect(sources.at(-1)).toBe(played);
    expect(core.state.errorText).toBeNull();
  });

  it('escalates a website file read through its handle (a picked folder, a launched file)', async () => {
    host.desktop = false;
    const { core, video, sources } = player();
    const file = new File(['not really a video'], 'clip.mp4');
    const handle = { kind: 'file', name: 'clip.mp4', getFile: vi.fn(async () => file) };
    appStore.vids = [{ ...nativeEntry('Films/clip.mp4'), isNativePath: false, nativePath: undefined, fileHndl: handle as never }];
    appStore.actVid = appStore.vids[0];
    await core.loadMedia();
    appStore.vids = [{ ...appStore.vids[0], file: null }];
    appStore.actVid = appStore.vids[0];

    await core.escalation.handleEngineError(video as never, errorEvent(video));
    expect(core.state.errorText).toBeNull();
    expect(sources.at(-1)).toBe(file);
  });

  it.each([
    ['a library file deleted since it was listed', nativeEntry('/media/gone.mkv', { size: 5_000 })],
    ['a history row whose file is gone (no size known)', nativeEntry('/media/gone.mkv')]
  ])('says not found, without escalating, for %s', async (_, entry) => {
    const { core, video, sources } = player();
    appStore.actVid = entry;
    await core.loadMedia();
    const before = sources.length;
    await core.escalation.handleEngineError(video as never, errorEvent(video));
    expect(core.state.errorText).toBe(NOT_FOUND_TEXT);
    expect(appStore.activeEngineTier).toBe('TIER_1_DIRECT');
    expect(sources.length).toBe(before);
  });

  it('says the format cannot be played when the component fails on a readable file', async () => {
    host.tier = 'TIER_3_WASM';
    const { core } = player();
    appStore.actVid = nativeEntry('/media/film.mkv', { size: 5_000 });
    await core.loadMedia();
    await core.escalation.handleEngineError(core.component as never, errorEvent(core.component));
    expect(core.state.errorText).toBe(UNPLAYABLE_TEXT);
  });

  it('lets the component recover by itself from an error it answers with software decoding', async () => {
    host.tier = 'TIER_3_WASM';
    const { core, sources } = player();
    appStore.actVid = nativeEntry('/media/film.mkv', { size: 5_000 });
    await core.loadMedia();
    const before = sources.length;
    const recovering = Object.assign(errorEvent(core.component), { softwareFallback: true });
    await core.escalation.handleEngineError(core.component as never, recovering);
    expect(core.state.errorText).toBeFalsy();
    expect(core.state.escalating).toBe(false);
    expect(sources.length).toBe(before);
  });

  it('asks for the reconnect panel when a website entry has neither file nor handle', async () => {
    host.desktop = false;
    const { core } = player();
    appStore.actVid = { ...nativeEntry('Films/clip.mp4'), isNativePath: false, nativePath: undefined };
    await core.loadMedia();
    expect(core.state.errorText).toBe(GHOST_FILE);
    expect(appStore.actVid?.requiresRelink).toBe(true);
  });
});

describe('the relink mark of a loaded entry', () => {
  it('goes from the sidebar when a load finds the entry is a local path (the lists are replaced, not changed)', async () => {
    const { core } = player();
    appStore.vids = [nativeEntry('/media/film.mkv', { size: 5_000, requiresRelink: true, isNativePath: false })];
    const before = appStore.vids;
    appStore.actVid = appStore.vids[0];
    await core.loadMedia();
    expect(appStore.vids).not.toBe(before);
    expect(appStore.vids[0].requiresRelink).toBe(false);
  });
});

describe('engine events of a load', () => {
  it('shows the volume indicator only for a volume that really changed, not for the load handing over its level', async () => {
    const { core, video } = player();
    const { hud } = core;
    appStore.actVid = nativeEntry('/media/film.mkv', { size: 5_000 });
    await core.loadMedia();
    core.events.handle({ type: 'volumechange', currentTarget: video } as unknown as Event);
    expect(hud.state.volumeShown).toBe(false);
    video.volume = 0.4;
    core.events.handle({ type: 'volumechange', currentTarget: video } as unknown as Event);
    expect([hud.state.volumeShown, core.state.volume]).toEqual([true, 0.4]);
  });

  it('claims no RTX readiness for a direct-tier load on an adapter without it', async () => {
    host.vsr = true;
    const { core } = player();
    appStore.actVid = nativeEntry('/media/film.mkv', { size: 5_000 });
    const seen: boolean[] = [];
    // The view renders the element after the probe: what the top bar would show then.
    (core as unknown as { env: { waitForRender(): Promise<void> } }).env.waitForRender = async () => {
      seen.push(appStore.isRtxVsrReady);
    };
    await core.loadMedia();
    expect(seen).toEqual([false]);
  });
});

describe('a video element that stalls or sticks', () => {
  it('takes a source the element read nothing of in time for a failure, and escalates', async () => {
    vi.useFakeTimers();
    try {
      const { core, sources } = player();
      appStore.actVid = nativeEntry('/media/film.mkv', { size: 5_000 });
      await core.loadMedia();
      await vi.advanceTimersByTimeAsync(ELEMENT_STALL_MS - 100);
      expect(core.state.noticeText).toBeNull();
      await vi.advanceTimersByTimeAsync(200);
      expect(core.state.noticeText).toBe(COMPATIBILITY_NOTICE);
      expect(sources.at(-1)).toBe(core.loaded?.file);
    } finally {
      vi.useRealTimers();
    }
  });

  it('leaves an element that read its metadata alone', async () => {
    vi.useFakeTimers();
    try {
      const { core, video } = player();
      appStore.actVid = nativeEntry('/media/film.mkv', { size: 5_000 });
      await core.loadMedia();
      core.events.handle({ type: 'loadedmetadata', currentTarget: video } as unknown as Event);
      await vi.advanceTimersByTimeAsync(ELEMENT_STALL_MS * 2);
      expect(core.state.noticeText).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('pauses and plays the host\'s element once its resume seek has ended, without a pause of the user', async () => {
    const { core, video } = player();
    const seeked: Array<() => void> = [];
    Object.assign(video, {
      addEventListener: (type: string, listener: () => void) => type === 'seeked' && seeked.push(listener)
    });
    const entry = nativeEntry('/media/film.mkv', { size: 5_000, fileKey: 'k' });
    appStore.watchHistory = [{ fileKey: 'k', path: entry.path, position: 50, duration: 100, watchedAt: 1, timestamp: 50, date: 1 }] as never;
    appStore.actVid = entry;
    await core.loadMedia();
    expect(core.state.resumeAt).toBe(50);
    core.events.handle({ type: 'play', currentTarget: video } as unknown as Event);
    expect(video.currentTime).toBe(50);
    const pause = vi.spyOn(video, 'pause');
    const play = vi.spyOn(video, 'play');
    video.paused = false;
    seeked.forEach((listener) => listener());
    expect([pause.mock.calls.length, play.mock.calls.length]).toEqual([1, 1]);
    core.events.handle({ type: 'pause', currentTarget: video } as unknown as Event);
    expect(core.state.playing).toBe(true);
  });
});

describe('playback rate', () => {
  it('reaches the active element in every way it offers, with the loop mode', () => {
    const { core } = player();
    appStore.activeEngineTier = 'TIER_3_WASM';
    appStore.playbackSpeed = 1.5;
    appStore.loopMode = true;
    const attributes: Record<string, string> = {};
    const inner = { setPlaybackRate: vi.fn() };
    const component = Object.assign(core.component as object, {
      playbackRate: 1,
      loop: false,
      setPlaybackRate: vi.fn(),
      player: inner,
      setAttribute: (name: string, value: string) => (attributes[name] = value)
    });
    core.applySpeedAndLoop(core.activeElement()!);
    expect(core.activeElement()).toBe(component);
    expect([component.playbackRate, component.loop, attributes.playbackrate]).toEqual([1.5, true, '1.5']);
    expect(component.setPlaybackRate).toHaveBeenCalledWith(1.5);
    expect(inner.setPlaybackRate).toHaveBeenCalledWith(1.5);
    appStore.loopMode = false;
    appStore.playbackSpeed = 1;
  });
});
