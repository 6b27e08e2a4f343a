// A seek far from the only key frame of a stream: the picture is decoded forward from that key
// frame to the target, however long that takes, and playback resumes there.
import { afterEach, describe, expect, it } from 'vitest';
import { endSimulation, type Simulation } from '../test_support/playback_simulator';
import { loadedAndPlaying } from '../test_support/simulation_steps';

let sim: Simulation | null = null;
afterEach(() => {
  if (sim) endSimulation(sim);
  sim = null;
});

describe('one key frame at the start', () => {
  it.each([
    ['the seek lands on the key frame', false],
    ['the seek index points at a picture after the key frame', true],
  ])('a seek to 5.01 s decodes forward from 0 s and plays on from the target: %s', async (_name, offKey) => {
    sim = await loadedAndPlaying({ duration: 10, video: { fps: 25, keyframeEvery: 100 }, audio: {}, seekIndexIgnoresKeyframes: offKey });
    await sim.runUntil(() => sim!.player.getCurrentTime() >= 0.5);
    // Decoding is slower than real time here: the way to 5 s takes longer than the seek's own waits.
    sim.video.decodeDelayMs = 40;
    const from = sim.events.length;
    await sim.settle(sim.player.seek(5.01));
    await sim.runUntil(() => sim!.player.getState() === 'playing' && sim!.player.getCurrentTime() > 5.5, 60_000);
    const after = sim.events.slice(from);
    expect(after.filter(([name]) => name === 'seeking')).toHaveLength(1);
    expect(after.some(([name]) => name === 'error')).toBe(false);
    expect(sim.renderer.shown.find((t) => t >= 5)).toBeCloseTo(5.04, 1);
  });
});
