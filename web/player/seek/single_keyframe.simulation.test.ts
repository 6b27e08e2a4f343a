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

describe('one key frame at the start of a 5-minute file', () => {
  it.each([
    ['the seek lands on the key frame', { audio: {} }, false, [60]],
    ['the index points past it, with sound: the read-ahead for the held sound fills', { audio: {} }, true, [60, 0]],
    ['the index points past it, picture only: 10 s past the target', {}, true, [60, 0]],
  ])('a seek to 60 s decodes forward from 0 s, for longer than a seek waits otherwise: %s', async (_name, extra, offKey, seeksMade) => {
    sim = await loadedAndPlaying({ duration: 300, video: { fps: 25, keyframeEvery: 300 }, seekIndexIgnoresKeyframes: offKey, ...extra });
    await sim.runUntil(() => sim!.player.getCurrentTime() >= 0.5);
    // 1,500 pictures to decode on the way: longer than a seek's own waits.
    sim.video.decodeDelayMs = 10;
    const from = sim.events.length;
    const seeks = sim.demuxer.seeks.length;
    await sim.settle(sim.player.seek(60));
    await sim.runUntil(() => sim!.player.getState() === 'playing' && sim!.player.getCurrentTime() > 60.5, 120_000);
    // The way back started a bounded distance past the target, not at the end of the file.
    expect(sim.demuxer.seeks.slice(seeks)).toEqual(seeksMade);
    expect(sim.demuxer.reads).toBeLessThan(6_000);
    const after = sim.events.slice(from);
    expect(after.filter(([name]) => name === 'seeking')).toHaveLength(1);
    expect(after.some(([name]) => name === 'error')).toBe(false);
    expect(sim.renderer.shown.find((t) => t >= 59)).toBeCloseTo(60, 1);
  }, 60_000);
});
