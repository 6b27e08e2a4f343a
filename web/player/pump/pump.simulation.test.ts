import { afterEach, describe, expect, it } from 'vitest';
import { endSimulation, openFrameCount, type Simulation } from '../test_support/playback_simulator';
import { bufferingMs, loadedAndPlaying } from '../test_support/simulation_steps';
import { VIDEO_AHEAD_MAX_BYTES, VIDEO_AHEAD_MAX_PACKETS, stallThresholdMs, videoQueueCapFrames } from './pump_decisions';

let sim: Simulation | null = null;
afterEach(() => {
  if (sim) endSimulation(sim);
  sim = null;
});

const ended = () => sim!.player.getState() === 'ended';

describe('pump on a simulated medium', () => {
  it.each([30, 60])('plays a %d fps file whose sound stops 20 s early to the end with the picture alone, the stash within its caps', async (fps) => {
    sim = await loadedAndPlaying({ duration: 40, video: { fps, keyframeEvery: 2 }, audio: { endsAt: 20 } });
    let stashed = 0;
    let stashedBytes = 0;
    await sim.runUntil(() => {
      stashed = Math.max(stashed, sim!.player.buffering.stash.length);
      stashedBytes = Math.max(stashedBytes, sim!.player.buffering.stashBytes);
      return ended();
    }, 60_000);
    expect(stashed).toBeLessThanOrEqual(VIDEO_AHEAD_MAX_PACKETS);
    expect(stashedBytes).toBeLessThanOrEqual(VIDEO_AHEAD_MAX_BYTES);
    // 6 s of video past the last sound at 30 fps, 180 video packets at 60 fps.
    expect(sim.logs).toContain(`No audio packet since 19.97s while video reached ${fps === 30 ? '25.97' : '22.97'}s — the picture carries playback from there`);
    expect(sim.logs.some((l) => l.startsWith('Audio desync detected'))).toBe(false);
    expect(sim.player.getCurrentTime()).toBeCloseTo(40, 1);
    expect(sim.renderer.shown.at(-1)).toBeGreaterThan(39.9);
    expect(sim.eventNames().filter((n) => n === 'ended')).toHaveLength(1);
    expect(bufferingMs(sim, 1_000)).toBeLessThan(1_000);
    expect(sim.demuxer.refused).toBe(0);
  });

  it('holds the last frame through 7 s without video packets while the sound plays on', async () => {
    sim = await loadedAndPlaying({ duration: 30, video: { fps: 30, keyframeEvery: 2, gaps: [[10, 17]] }, audio: {} });
    await sim.runUntil(() => sim!.player.getCurrentTime() > 14);
    expect(sim.renderer.current!.timestamp / 1e6).toBeCloseTo(9.967, 2);
    expect(sim.audio.getAudioClock()).toBeGreaterThan(14);
    expect(sim.player.getState()).toBe('playing');
    await sim.runUntil(ended, 30_000);
    expect(sim.logs).toContain('No video packet since 9.97s while audio reached 16.00s — holding the last frame and playing the audio on');
    expect(sim.logs).toContain('Video resumed at 17.00s, past the expected end of the picture — clearing the audio-only tail');
    expect(sim.renderer.shown.some((t) => t > 17 && t < 18)).toBe(true);
  });

  it.each([
    ['60 fps at 0.5x waits 2,000 ms', 60, 0.5, 2_000],
    ['60 fps at 1x waits 500 ms', 60, 1, 500],
    ['30 fps at 0.5x waits 500 ms', 30, 0.5, 500],
  ])('a picture stall: %s before buffering', async (_name, fps, rate, threshold) => {
    sim = await loadedAndPlaying({ duration: 30, video: { fps, keyframeEvery: 1 }, audio: {} }, (s) => s.player.setPlaybackRate(rate));
    await sim.runUntil(() => sim!.player.getState() === 'playing');
    sim.video.brokenFrom = 5;
    const from = sim.events.length;
    await sim.runUntil(() => sim!.player.getState() === 'buffering', 30_000);
    const lastShown = sim.renderer.shown.at(-1)!;
    const dryAt = sim.events.slice(from).find(([name, arg]) => name === 'stateChange' && arg === 'buffering')![2];
    // The renderer emptied when the clock passed the last frame (plus one frame's time).
    const emptiedAt = dryAt - (sim.player.clock.getTime() - lastShown) * 1000 / rate;
    expect(dryAt - emptiedAt).toBeGreaterThanOrEqual(threshold);
    expect(dryAt - emptiedAt).toBeLessThan(threshold + 120);
    expect(stallThresholdMs({ audioStall: false, pictureStarved: true, rate, fps })).toBe(threshold);
  });

  it('pre-rolls the next pass of a looping 5 s clip and wraps without a gap in the picture', async () => {
    sim = await loadedAndPlaying({ duration: 5, video: { fps: 30, keyframeEvery: 1 }, audio: {} }, (s) => s.player.setLoop(true));
    const wrapped: number[] = [];
    sim.player.on('loop', () => wrapped.push(sim!.renderer.getQueueSize()));
    await sim.runUntil(() => sim!.player.getLoopCount() >= 2, 20_000);
    const around = sim.events.filter(([name]) => ['seeking', 'seeked', 'loop', 'ended'].includes(name)).slice(0, 3);
    expect(around.map(([name, arg]) => [name, arg])).toEqual([['seeking', 0], ['seeked', 0], ['loop', { count: 1 }]]);
    expect(sim.eventNames()).not.toContain('ended');
    expect(Math.min(...wrapped)).toBeGreaterThan(0);
    const primed = sim.logs.filter((l) => l.startsWith('Loop: wrapped with')).map((l) => Number(l.split(' ')[3]));
    expect(primed.every((n) => n > 0 && n <= 60)).toBe(true);
    // The picture never stood still around the wrap: frames of the second pass follow at once.
    const shown = sim.renderer.shown;
    const seam = shown.findIndex((t, i) => i > 0 && t < shown[i - 1]);
    expect(shown[seam]).toBeLessThan(0.1);
    await sim.run(1_000);
    expect(sim.player.getCurrentTime()).toBeGreaterThan(0.5);
  });

  it('leaves no decoded frame open after teardown', async () => {
    sim = await loadedAndPlaying({ duration: 10, video: { fps: 30, keyframeEvery: 2 }, audio: {} });
    await sim.run(3_000);
    expect(openFrameCount()).toBeGreaterThan(0);
    endSimulation(sim);
    sim = null;
    expect(openFrameCount()).toBe(0);
  });

  it('ends in "error" with the corrupt-stream message on an engine memory fault while reading', async () => {
    sim = await loadedAndPlaying({ duration: 10, video: { fps: 30, keyframeEvery: 2 }, audio: {} });
    sim.demuxer.failAt = sim.demuxer.position + 3;
    sim.demuxer.failWith = 'RuntimeError: memory access out of bounds';
    await sim.runUntil(() => sim!.player.getState() === 'error', 5_000);
    const error = sim.events.find(([name]) => name === 'error')![1] as Error;
    expect(error.message).toBe('Playback error: corrupt data stream');
  });
});

describe('picture queue cap', () => {
  it.each([
    ['1080p on a desktop', 1920, 1080, false, false, 1, 100],
    ['1080p just after a seek', 1920, 1080, true, false, 1, 20],
    ['4K', 3840, 2160, false, false, 1, 48],
    ['8K after a seek', 7680, 4320, true, false, 1, 12],
    ['software decoding at 0.5x', 1280, 720, false, true, 2, 120],
  ])('%s', (_name, width, height, postSeek, software, factor, cap) => {
    expect(videoQueueCapFrames({ width, height, fps: 30, postSeek, software, factor })).toBe(cap);
  });
});
