// The engine-event handling alone, against a player stand-in: what each event does to the state,
// the HUD and the history, and which elements' events count.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { appStore } from '$lib/store/app_store.svelte';
import { EngineEvents, type EventedPlayer } from './engine_events';
import { initialPlayerState } from './player_state';
import type { ResumeSeek } from './resume_seek';
import { fakeElement, type FakeElement } from './test_support';

const recorded = vi.hoisted(() => [] as Array<[string, number, number, boolean]>);
vi.mock('$lib/bridge/desktop_host', () => ({ isDesktopHost: () => false }));
vi.mock('$lib/history/watch_progress', () => ({
  recordWatchProgress: (key: string, position: number, duration: number, forced: boolean) => recorded.push([key, position, duration, forced])
}));
vi.mock('./collaborators', () => ({
  resumeAudioContexts: async () => undefined,
  hasLoadedCues: () => false,
  isCueLoopRunning: () => false,
  startCueLoop: () => undefined
}));

function standIn(element: FakeElement = fakeElement()) {
  const calls: string[] = [];
  const note = (name: string) => () => {
    calls.push(name);
  };
  const player: EventedPlayer & { volumeSuppressed: boolean } = {
    state: Object.assign(initialPlayerState(), { historyKey: 'k', historyPath: '/media/film.mkv' }),
    hud: { showHud: note('hud'), showVolumeIndicator: (level: number) => calls.push(`volume ${level}`) },
    video: element as unknown as HTMLVideoElement,
    volumeSuppressed: false,
    resume: { apply: note('resume'), takeRestartPause: () => false } as unknown as ResumeSeek,
    escalation: { handleEngineError: async () => void calls.push('escalate'), disarmStallWatch: note('disarm') },
    activeElement: () => element as unknown as HTMLVideoElement,
    hookUpAudio: note('audio'),
    updateVsrStatus: note('graphics'),
    recordCurrentProgress: note('record'),
    suppressVolumeEvents: note('suppress'),
    firstFrameShown: note('first frame'),
    onPlayRegistered: note('session'),
    onEndedNext: note('next')
  };
  const events = new EngineEvents(player);
  const fire = (type: string, target: unknown = element) => events.handle({ type, currentTarget: target } as unknown as Event);
  return { player, element, calls, fire };
}

beforeEach(() => {
  recorded.length = 0;
  appStore.activeEngineTier = 'TIER_1_DIRECT';
  appStore.loopMode = false;
});

describe('engine events', () => {
  it('mirrors play and pause, and records progress on a pause outside a load', () => {
    const { player, calls, fire } = standIn();
    fire('play');
    expect(player.state.playing).toBe(true);
    expect(calls).toEqual(['hud', 'audio', 'resume', 'session', 'graphics']);
    calls.length = 0;
    player.state.loadInProgress = true;
    fire('pause');
    player.state.loadInProgress = false;
    fire('pause');
    expect([player.state.playing, calls]).toEqual([false, ['hud', 'hud', 'record']]);
  });

  it('passes over the pause of the player\'s own restart', () => {
    const { player, fire } = standIn();
    player.state.playing = true;
    vi.spyOn(player.resume, 'takeRestartPause').mockReturnValue(true);
    fire('pause');
    expect(player.state.playing).toBe(true);
  });

  it('follows time and duration, records past 2 s, and opens the first-frame gate', () => {
    const { player, element, calls, fire } = standIn(fakeElement({ currentTime: 1, duration: 100 }));
    fire('timeupdate');
    element.currentTime = 30;
    element.duration = Number.NaN;
    fire('timeupdate');
    expect([player.state.position, player.state.duration]).toEqual([30, 100]);
    expect(recorded).toEqual([['k', 30, 100, false]]);
    expect(calls.filter((call) => call === 'first frame')).toHaveLength(2);
  });

  it('sets and clears the loading state, and disarms the stall watch on metadata', () => {
    const { player, calls, fire } = standIn();
    fire('waiting');
    expect(player.state.loading).toBe(true);
    fire('loadedmetadata');
    expect([player.state.duration, calls]).toEqual([100, ['disarm', 'resume', 'graphics']]);
    player.state.loadInProgress = true;
    fire('canplay');
    expect([player.state.loading, player.state.loadInProgress]).toEqual([false, false]);
  });

  it.each([
    ['a user change in the video element', 'TIER_1_DIRECT', 0.456, false, ['volume 0.46']],
    ['a mute', 'TIER_1_DIRECT', 1, true, ['volume 0']],
    ['the level the player handed over', 'TIER_1_DIRECT', 1, false, []],
    ['the component\'s curve of the same level', 'TIER_3_WASM', 0.2, false, []]
  ] as const)('shows the volume indicator for %s: %j', (_, tier, volume, muted, shown) => {
    appStore.activeEngineTier = tier;
    const { calls, fire } = standIn(fakeElement({ volume, muted }));
    fire('volumechange');
    expect(calls).toEqual(shown);
  });

  it('at the end records the whole medium, then loops or goes to the next', () => {
    const { player, element, calls, fire } = standIn(fakeElement({ currentTime: 100 }));
    player.state.duration = 100;
    fire('ended');
    expect([recorded, calls]).toEqual([[['k', 100, 100, true]], ['hud', 'next']]);
    appStore.loopMode = true;
    element.paused = true;
    fire('ended');
    expect([element.currentTime, element.paused, calls.at(-1)]).toEqual([0, false, 'hud']);
  });

  it('counts only errors of an element not in use', () => {
    const { player, calls, fire } = standIn();
    const other = fakeElement();
    for (const type of ['play', 'pause', 'timeupdate', 'ended']) fire(type, other);
    expect([player.state.playing, calls]).toEqual([false, []]);
    fire('error', other);
    expect(calls).toEqual(['escalate']);
    fire('error');
    expect(calls).toEqual(['escalate', 'disarm', 'escalate']);
  });
});
