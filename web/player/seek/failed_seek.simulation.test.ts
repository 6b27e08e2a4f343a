// A seek the engine cannot do keeps the medium where it was (or where the demuxer can still read)
// and says so; it is no playback error.
import { afterEach, describe, expect, it } from 'vitest';
import { endSimulation, type Simulation } from '../test_support/playback_simulator';
import { loadedAndPlaying } from '../test_support/simulation_steps';

let sim: Simulation | null = null;
afterEach(() => {
  if (sim) endSimulation(sim);
  sim = null;
});

describe('a seek the engine refuses', () => {
  it.each([
    ['beyond what the engine can reach: back where it was', (t: number) => t > 4, 2],
    ['anywhere: playback reads on from where the demuxer is', () => true, 2],
  ])('%s', async (_name, fails, resumeAt) => {
    sim = await loadedAndPlaying({ duration: 20, video: { fps: 25, keyframeEvery: 1 }, audio: {} });
    await sim.runUntil(() => sim!.player.getCurrentTime() >= 2);
    sim.demuxer.seekFails = fails;
    const from = sim.events.length;
    await sim.settle(sim.player.seek(8));
    await sim.runUntil(() => sim!.player.getState() === 'playing' && sim!.player.getCurrentTime() > resumeAt + 1, 20_000);
    const after = sim.events.slice(from);
    expect(after.some(([name]) => name === 'error')).toBe(false);
    expect(after.filter(([name]) => name === 'notice').map(([, text]) => text)).toEqual([
      "This file can't be sought to 00:08; it plays on from 00:02.",
    ]);
    expect(sim.player.getCurrentTime()).toBeLessThan(resumeAt + 2);
    expect(sim.renderer.shown.at(-1)).toBeGreaterThan(resumeAt);
  });
});
