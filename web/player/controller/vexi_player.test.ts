import { afterEach, describe, expect, it } from 'vitest';
import { endSimulation, simulate, type Simulation } from '../test_support/playback_simulator';
import { loadedAndPlaying } from '../test_support/simulation_steps';
import { Clock } from './clock';
import { PlayerStateManager, TRANSITIONS, type PlayerState } from './player_state';

const STATES = Object.keys(TRANSITIONS) as PlayerState[];

describe('PlayerStateManager', () => {
  it('allows exactly the table\'s transitions, accepts staying put silently and refuses the rest', () => {
    for (const from of STATES) {
      for (const to of STATES) {
        const manager = new PlayerStateManager();
        manager.state = from;
        const changes: string[] = [];
        manager.on('change', (s: string) => changes.push(s));
        const allowed = from === to || TRANSITIONS[from].includes(to);
        expect(manager.setState(to), `${from} -> ${to}`).toBe(allowed);
        expect(manager.state).toBe(allowed ? to : from);
        expect(changes).toEqual(allowed && from !== to ? [to] : []);
      }
    }
  });

  it.each([
    ['idle', false, false, false], ['ready', true, false, true], ['playing', false, true, true], ['paused', true, false, true],
    ['seeking', true, true, true], ['buffering', true, true, true], ['ended', true, false, true], ['error', false, false, false],
  ] as const)('in %s: canPlay %s, canPause %s, canSeek %s', (state, play, pause, seek) => {
    const manager = new PlayerStateManager();
    manager.state = state;
    expect([manager.canPlay, manager.canPause, manager.canSeek]).toEqual([play, pause, seek]);
  });
});

describe('Clock', () => {
  it('follows a healthy audio clock, halving a drift above 0.1 s, and keeps the position across a rate change', () => {
    let now = 100;
    let audio = -1;
    const clock = new Clock(() => now);
    clock.setAudioProvider({ getAudioClock: () => audio, hasHealthyBuffer: () => audio >= 0 });
    clock.seek(5);
    clock.start();
    now += 1;
    expect(clock.getTime()).toBeCloseTo(6);
    audio = 6.5;
    expect(clock.getTime()).toBe(6.5);
    now += 1;
    audio = 7.0;
    expect(clock.getTime()).toBeCloseTo(7.25);
    clock.setPlaybackRate(2);
    expect(clock.getTime()).toBeCloseTo(7.0, 1);
    audio = -1;
    now += 1;
    expect(clock.getTime()).toBeCloseTo(9.0, 1);
  });
});

describe('VexiPlayer', () => {
  let sim: Simulation | null = null;
  afterEach(() => {
    if (sim) endSimulation(sim);
    sim = null;
  });

  it('refuses a second load and a play while loading', async () => {
    sim = simulate({ duration: 5, video: { fps: 30, keyframeEvery: 1 }, audio: {} });
    const loading = sim.player.load();
    await sim.player.play();
    expect(sim.logs).toContain('Cannot play in current state');
    await sim.settle(loading);
    await expect(sim.player.load()).rejects.toThrow('Player must be idle to load');
  });

  it('restarts from 0 on play after the end and counts a loop turn when looping', async () => {
    sim = await loadedAndPlaying({ duration: 4, video: { fps: 30, keyframeEvery: 1 }, audio: {} });
    await sim.runUntil(() => sim!.player.getState() === 'ended', 10_000);
    const from = sim.events.length;
    sim.player._loopEnabled = true;
    await sim.settle(sim.player.play());
    await sim.runUntil(() => sim!.player.getState() === 'playing');
    expect(sim.eventNames(from).filter((n) => !n.startsWith('state') && n !== 'seekcomplete')).toEqual(['loop', 'seeking', 'seeked']);
    expect(sim.player.getLoopCount()).toBe(1);
    await sim.run(500);
    expect(sim.player.getCurrentTime()).toBeGreaterThan(0.3);
    expect(sim.player.getCurrentTime()).toBeLessThan(1);
  });

  it('corrects the duration of an audio-only file to its last scheduled sample before sending ended', async () => {
    sim = await loadedAndPlaying({ duration: 10.3, audio: { endsAt: 10 } });
    await sim.runUntil(() => sim!.player.getState() === 'ended', 20_000);
    const names = sim.eventNames();
    const corrected = sim.events.filter(([name]) => name === 'durationChange').at(-1)![1] as number;
    expect(corrected).toBeCloseTo(10.048, 2);
    expect(names.lastIndexOf('durationChange')).toBeLessThan(names.indexOf('ended'));
    expect(sim.player.getDuration()).toBe(corrected);
  });

  it('holds the last frame while the sound of a longer audio track plays to the end', async () => {
    sim = await loadedAndPlaying({ duration: 20, video: { fps: 30, keyframeEvery: 1, endsAt: 10, trackDuration: 10 }, audio: {} });
    expect(sim.logs).toContain('Video track ends at 10.00s of a 20.00s file — audio plays on past the last frame');
    await sim.runUntil(() => sim!.player.getCurrentTime() > 15, 20_000);
    expect(sim.renderer.current!.timestamp / 1e6).toBeCloseTo(9.967, 2);
    expect(sim.player.getState()).toBe('playing');
    await sim.runUntil(() => sim!.player.getState() === 'ended', 10_000);
    expect(sim.player.getCurrentTime()).toBeCloseTo(20, 1);
  });

  it('recovers a missing duration 3 s after the load with a second, secondary scan', async () => {
    sim = simulate({ duration: 12, durationUnknown: true, video: { fps: 30, keyframeEvery: 1 }, audio: {} });
    await sim.settle(sim.player.load());
    expect(sim.player.getDuration()).toBe(0);
    await sim.run(2_900);
    expect(sim.player.getDuration()).toBe(0);
    await sim.run(200);
    expect(sim.player.getDuration()).toBe(12);
    expect(sim.events.filter(([name]) => name === 'durationChange').map(([, d]) => d)).toEqual([0, 12]);
    expect(sim.logs.some((l) => l.startsWith('Duration rescan recovered 12s'))).toBe(true);
  });

  it('plays the picture to the end without sound when the audio output cannot be set up', async () => {
    sim = simulate({ duration: 4, video: { fps: 30, keyframeEvery: 1 }, audio: {} });
    sim.audio.setOutputChannelCount = () => { throw new Error('Channel count exceeds maximum limit'); };
    await sim.settle(sim.player.load());
    expect(sim.player.getState()).toBe('ready');
    expect(sim.logs).toContain('Failed to configure audio decoder');
    await sim.settle(sim.player.seek(0, { internal: true, suppressSpinner: true }));
    await sim.settle(sim.player.play());
    await sim.runUntil(() => sim!.player.getState() === 'ended', 10_000);
    expect(sim.renderer.shown.at(-1)).toBeGreaterThan(3.9);
  });
});
