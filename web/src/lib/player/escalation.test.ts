// The escalation alone, against a player stand-in: which failure reloads in the component, which
// ends in a text, and the races around it (a second error, a new load meanwhile, a stale element).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appStore } from '$lib/store/app_store.svelte';
import type { EngineTier, MediaEntry } from '$lib/store/types';
import { COMPATIBILITY_NOTICE, ELEMENT_STALL_MS, Escalation, NOT_FOUND_TEXT, UNPLAYABLE_TEXT, type EscalatingPlayer } from './escalation';
import type { LoadedFile } from './file_acquisition';
import { initialPlayerState } from './player_state';

const reads = vi.hoisted(() => ({ readable: true, wait: null as Promise<void> | null }));
vi.mock('./file_acquisition', () => ({
  isLoadedFileReadable: async (loaded: unknown) => {
    await reads.wait;
    return loaded !== null && reads.readable;
  }
}));

function standIn(tier: EngineTier = 'TIER_1_DIRECT') {
  appStore.activeEngineTier = tier;
  const video = { readyState: 0, error: null } as unknown as HTMLVideoElement;
  const loads: EngineTier[] = [];
  const notices: string[] = [];
  const player: EscalatingPlayer & { video: HTMLVideoElement | null; loaded: LoadedFile | null } = {
    state: initialPlayerState(),
    video,
    loaded: { path: '/media/film.mkv', file: new File(['x'], 'film.mkv'), sourceUrl: null, missing: false },
    activeElement: () => video,
    loadMedia: vi.fn(async (forced: EngineTier) => {
      loads.push(forced);
    }),
    showNotice: (text: string) => notices.push(text)
  };
  return { player, video, loads, notices, escalation: new Escalation(player) };
}

const error = new Event('error');

beforeEach(() => {
  reads.readable = true;
  reads.wait = null;
  appStore.actVid = { path: '/media/film.mkv' } as MediaEntry;
});
afterEach(() => {
  appStore.actVid = null;
  vi.useRealTimers();
});

describe('after an engine error', () => {
  it.each([
    ['a readable file in the video element reloads in the component', 'TIER_1_DIRECT', true, null, ['TIER_3_WASM']],
    ['an unreadable file is reported missing, without a reload', 'TIER_1_DIRECT', false, NOT_FOUND_TEXT, []],
    ['the component failing on a readable file reports the format', 'TIER_3_WASM', true, UNPLAYABLE_TEXT, []],
    ['the component failing on an unreadable file reports it missing', 'TIER_3_WASM', false, NOT_FOUND_TEXT, []]
  ] as const)('%s', async (_, tier, readable, text, reloads) => {
    reads.readable = readable;
    const { escalation, video, player, loads, notices } = standIn(tier);
    await escalation.handleEngineError(video, error);
    expect([player.state.errorText, loads, player.state.escalating]).toEqual([text, reloads, false]);
    expect(notices).toEqual(reloads.length > 0 ? [COMPATIBILITY_NOTICE] : []);
  });

  it('starts one reload for two errors in a row, and none for an element no longer in use', async () => {
    const { escalation, video, loads } = standIn();
    await Promise.all([escalation.handleEngineError(video, error), escalation.handleEngineError(video, error)]);
    expect(loads).toEqual(['TIER_3_WASM']);
    await escalation.handleEngineError({} as HTMLVideoElement, error);
    expect(loads).toHaveLength(1);
  });

  it('leaves a load alone that began while the file was checked', async () => {
    let release = () => undefined as void;
    reads.wait = new Promise<void>((resolve) => (release = resolve));
    const { escalation, video, player, loads } = standIn();
    const handled = escalation.handleEngineError(video, error);
    player.state.loadGeneration++;
    release();
    await handled;
    expect([loads, player.state.errorText, player.state.escalating]).toEqual([[], null, false]);
  });

  it('reports an unsupported format when the reload itself throws', async () => {
    const { escalation, video, player } = standIn();
    vi.mocked(player.loadMedia).mockRejectedValueOnce(new Error('no component'));
    await escalation.handleEngineError(video, error);
    expect(player.state.errorText).toBe('Format file media tidak didukung.');
  });
});

describe('the stall watch of the video element', () => {
  type Meanwhile = (video: { readyState: number }, player: EscalatingPlayer) => void;
  it.each<[string, Meanwhile, EngineTier[]]>([
    ['read nothing in time: taken for a failure', () => undefined, ['TIER_3_WASM']],
    ['read its metadata', (video) => void (video.readyState = 1), []],
    ['was replaced by a new load', (_, player) => void player.state.loadGeneration++, []]
  ])('an element that %s', async (_, meanwhile, reloads) => {
    vi.useFakeTimers();
    const { escalation, video, player, loads } = standIn();
    escalation.armStallWatch(video);
    meanwhile(video as never, player);
    await vi.advanceTimersByTimeAsync(ELEMENT_STALL_MS + 10);
    expect(loads).toEqual(reloads);
  });

  it('is disarmed by the player', async () => {
    vi.useFakeTimers();
    const { escalation, video, loads } = standIn();
    escalation.armStallWatch(video);
    escalation.disarmStallWatch();
    await vi.advanceTimersByTimeAsync(ELEMENT_STALL_MS * 2);
    expect(loads).toEqual([]);
  });
});
