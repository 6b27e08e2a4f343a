import { afterEach, describe, expect, it } from 'vitest';
import { endSimulation, simulate, type Simulation } from '../test_support/playback_simulator';
import { loadedAndPlaying } from '../test_support/simulation_steps';

let sim: Simulation | null = null;
afterEach(() => {
  if (sim) endSimulation(sim);
  sim = null;
});

const playing = () => sim!.player.getState() === 'playing';

describe('seeking on a simulated medium', () => {
  it('abandons the first of two seeks 50 ms apart; only the second sends seeked and playback goes on', async () => {
    sim = await loadedAndPlaying({ duration: 60, video: { fps: 30, keyframeEvery: 2 }, audio: {} });
    await sim.runUntil(playing);
    await sim.run(1_000);
    sim.demuxer.seekDelayMs = 80;
    const from = sim.events.length;
    const first = sim.player.seek(20);
    await sim.run(50);
    const second = sim.player.seek(40);
    await sim.settle(Promise.all([first, second]));
    await sim.runUntil(() => playing() && sim!.player.getCurrentTime() > 40.2, 10_000);
    const seeks = sim.events.slice(from).filter(([name]) => name === 'seeking' || name === 'seeked');
    expect(seeks.map(([name, arg]) => [name, arg])).toEqual([['seeking', 20], ['seeking', 40], ['seeked', 40]]);
    expect(sim.demuxer.refused).toBe(0);
  });

  it('waits for the picture when the sound after a far seek comes first', async () => {
    // The container interleaves coarsely: a second of sound lies before the keyframe at 40 s.
    sim = await loadedAndPlaying({ duration: 60, video: { fps: 30, keyframeEvery: 2, gaps: [[39, 40]] }, audio: {} });
    await sim.runUntil(playing);
    await sim.run(1_000);
    sim.player.pause();
    sim.demuxer.landEarlyS = 1;
    await sim.settle(sim.player.seek(40));
    await sim.runUntil(() => sim!.eventNames().includes('seeked'));
    expect(sim.logs.some((l) => l.startsWith('No video packet since'))).toBe(false);
    const shown = sim.renderer.current?.timestamp ?? sim.renderer.queue[0]?.timestamp ?? -1;
    expect(shown / 1e6).toBeCloseTo(40, 2);
  });

  it.each([
    ['an IDR keyframe 4 s before the target', true],
    ['a recovery-point keyframe 4 s before the target', false],
  ])('lands on the first frame at or after the target from %s', async (_name, idr) => {
    sim = await loadedAndPlaying({ duration: 60, video: { fps: 25, keyframeEvery: 8, idr }, audio: {} });
    await sim.runUntil(playing);
    const shownBefore = sim.renderer.shown.length;
    await sim.settle(sim.player.seek(20));
    await sim.runUntil(() => playing() && sim!.renderer.shown.length > shownBefore + 5, 10_000);
    expect(sim.demuxer.seeks.at(-1)).toBe(20);
    const after = sim.renderer.shown.slice(shownBefore);
    expect(after[0]).toBeGreaterThanOrEqual(20);
    expect(after[0]).toBeLessThan(20.05);
    expect(sim.player.seekKeyframeOffset).toBeGreaterThanOrEqual(0);
    expect(sim.player.getCurrentTime()).toBeGreaterThanOrEqual(20);
    expect(sim.video.decoded).toBeGreaterThan(100); // decoded from the keyframe at 16 s, the frames before 20 s unshown
  });

  it('on the way to the target decodes only the pictures others refer to, and lands on the first at or after it', async () => {
    sim = await loadedAndPlaying({ duration: 60, video: { fps: 25, keyframeEvery: 8, disposableEveryOther: true }, audio: {} });
    await sim.runUntil(playing);
    sim.player.pause();
    const fed: number[] = [];
    const video = sim.video;
    const feed = video.decode.bind(video);
    video.decode = (data, timestamp, keyframe) => {
      fed.push(timestamp);
      feed(data, timestamp, keyframe);
    };
    // The landing, the picture at 20.04 s, is itself one of those no other refers to.
    await sim.settle(sim.player.seek(20.04));
    await sim.runUntil(() => sim!.eventNames().includes('seeked'), 5_000);
    expect(sim.demuxer.seeks.at(-1)).toBe(20.04);
    await sim.run(300);
    expect(sim.renderer.shown.at(-1)).toBeCloseTo(20.04, 5);
    // From the key frame at 16 s: every second picture up to the landing, then every one.
    const before = fed.filter((t) => t >= 15.99 && t < 20.039);
    expect(before).toEqual(Array.from({ length: 51 }, (_, i) => expect.closeTo(16 + i * 0.08, 5)));
    expect(fed.filter((t) => t >= 20.039).slice(0, 3)).toEqual([expect.closeTo(20.04, 5), expect.closeTo(20.08, 5), expect.closeTo(20.12, 5)]);
    await sim.settle(sim.player.play());
    await sim.runUntil(() => playing() && sim!.player.getCurrentTime() > 21, 5_000);
    // (The play realigns the demuxer to the paused clock, so the landing picture comes once more.)
    const after = [...new Set(sim.renderer.shown.filter((t) => t >= 20.04 && t < 21))];
    expect(after).toEqual(Array.from({ length: after.length }, (_, i) => expect.closeTo(20.04 + i * 0.04, 5)));
  });

  it('forces a seek without a picture complete after 1.5 s, then lets the sound carry playback', async () => {
    sim = await loadedAndPlaying({ duration: 60, video: { fps: 30, keyframeEvery: 2 }, audio: {} });
    await sim.runUntil(playing);
    sim.video.brokenFrom = 25;
    const started = performance.now();
    await sim.settle(sim.player.seek(30));
    await sim.runUntil(() => sim!.events.some(([name, arg]) => name === 'seeked' && arg === 30), 5_000);
    const forcedAfter = performance.now() - started;
    expect(forcedAfter).toBeGreaterThanOrEqual(1_500);
    expect(forcedAfter).toBeLessThan(1_600);
    expect(sim.logs).toContain('Seek forced-complete with no video frame yet — buffering until first frame');
    await sim.runUntil(() => sim!.player.buffering.soundCarryingAlone, 5_000);
    expect(performance.now() - started - forcedAfter).toBeGreaterThanOrEqual(2_500 - 16);
    await sim.runUntil(playing, 5_000);
    const clock = sim.audio.getAudioClock();
    await sim.run(2_000);
    expect(sim.audio.getAudioClock() - clock).toBeGreaterThan(1.8);
  });

  it('hidden while a seek runs, playback goes on with the sound on the background ticker', async () => {
    sim = await loadedAndPlaying({ duration: 60, video: { fps: 30, keyframeEvery: 2 }, audio: {} });
    await sim.runUntil(playing);
    const seeking = sim.player.seek(30);
    sim.setHidden(true);
    await sim.settle(seeking);
    await sim.runUntil(playing, 5_000);
    const clock = sim.audio.getAudioClock();
    await sim.run(3_000);
    expect(sim.player.getState()).toBe('playing');
    expect(sim.audio.getAudioClock() - clock).toBeGreaterThan(2.8);
    sim.setHidden(false);
    await sim.run(1_000);
    expect({ resumes: sim.audio.contextResumes, noDuckMs: sim.audio.duckSuppressedMs }).toEqual({ resumes: 2, noDuckMs: 3_000 });
    expect(sim.renderer.shown.at(-1)).toBeGreaterThan(33);
  });

  it('settles a seek while paused in "paused" and realigns the demuxer to the clock on play', async () => {
    sim = await loadedAndPlaying({ duration: 60, video: { fps: 30, keyframeEvery: 2 }, audio: {} });
    await sim.runUntil(playing);
    await sim.run(500);
    sim.player.pause();
    await sim.settle(sim.player.seek(12));
    await sim.runUntil(() => sim!.player.getState() === 'paused' && sim!.eventNames().includes('seeked'));
    const seeksBefore = sim.demuxer.seeks.length;
    await sim.run(300);
    // The landing picture is on screen and nothing redraws while paused.
    expect(sim.renderer.shown.at(-1)).toBeGreaterThanOrEqual(12);
    expect(sim.renderer.looping).toBe(false);
    await sim.settle(sim.player.play());
    await sim.runUntil(playing);
    expect(sim.logs.some((l) => l.startsWith('Realigning the demuxer to the clock at 12.000s'))).toBe(true);
    expect(sim.demuxer.seeks.length).toBe(seeksBefore + 1);
    await sim.run(1_000);
    expect(sim.player.getCurrentTime()).toBeGreaterThan(12.8);
  });
});

describe('rate changes', () => {
  it.each([
    ['with 0.3 s of sound scheduled the rate applies at once on it', true, 'Speed 2x carried on the audio already scheduled — no rewind'],
    ['with the sound paused the change waits for picture, at most 1.5 s', false, 'Speed 2x: not enough decoded picture to carry the rewind — filling for it first'],
  ])('%s', async (_name, sound, line) => {
    sim = await loadedAndPlaying({ duration: 60, video: { fps: 30, keyframeEvery: 2 }, audio: {} });
    await sim.runUntil(playing);
    await sim.run(2_000);
    if (!sound) {
      sim.audio.suspendForBuffering();
      sim.renderer.clearQueue();
    }
    const before = sim.player.getCurrentTime();
    sim.player.setPlaybackRate(2);
    expect(sim.logs).toContain(line);
    if (!sound) {
      expect(sim.player.clock.playbackRate).toBe(1);
      sim.audio.resumeFromBuffering();
      await sim.runUntil(() => sim!.player.clock.playbackRate === 2, 2_000);
    }
    expect(sim.player.clock.playbackRate).toBe(2);
    if (sound) expect(Math.abs(sim.player.getCurrentTime() - before)).toBeLessThan(0.1);
    const at = sim.player.getCurrentTime();
    await sim.run(2_000);
    expect(sim.player.getCurrentTime() - at).toBeGreaterThan(3.2);
  });
});

describe('first play', () => {
  // The demuxer that still stands where the load left it is not repositioned to 0, neither straight
  // after the load nor after the paused landing at 0 (the element's start).
  it.each([
    ['straight after the load', false],
    ['after the paused landing at 0', true],
  ])('starts internally at 0 without seeking or seeked events, %s', async (_name, landFirst) => {
    sim = simulate({ duration: 10, video: { fps: 30, keyframeEvery: 2 }, audio: {} });
    await sim.settle(sim.player.load());
    if (landFirst) {
      await sim.settle(sim.player.seek(0, { internal: true, suppressSpinner: true }));
      await sim.runUntil(() => sim!.player.getState() === 'paused');
      expect(sim.renderer.presentedSinceClear()).toBeGreaterThan(0);
    }
    await sim.settle(sim.player.play());
    await sim.runUntil(playing);
    expect(sim.eventNames()).not.toContain('seeking');
    expect(sim.eventNames()).not.toContain('seeked');
    expect(sim.demuxer.seeks).toEqual([]);
    const at = sim.player.getCurrentTime();
    await sim.run(1_000);
    expect(sim.player.getCurrentTime() - at).toBeGreaterThan(0.8);
  });

  // The first picture comes out before the landing waits for it, or only while the pump reads on
  // for it (a browser decoder's first picture takes 150 ms): either way the play goes on from what
  // the landing kept.
  it.each([
    ['its picture decoded during the load', 4, false],
    ['its picture decoded while it waits', 150, false],
    ['with the software decoder (nothing decoded during the load)', 4, true],
  ])('after the paused landing at 0, %s, plays every picture and packet once, in order, without reading again', async (_name, firstPictureMs, software) => {
    sim = simulate({ duration: 10, video: { fps: 30, keyframeEvery: 2 }, audio: {} }, { software });
    const video = sim.video;
    const feed = video.decode.bind(video);
    video.decode = (data, timestamp, keyframe) => {
      video.decodeDelayMs = timestamp === 0 ? firstPictureMs : 4;
      feed(data, timestamp, keyframe);
    };
    const sound: number[] = [];
    const decode = sim.audioDecoder.decode.bind(sim.audioDecoder);
    sim.audioDecoder.decode = (data, timestamp) => {
      sound.push(timestamp);
      decode(data, timestamp);
    };
    await sim.settle(sim.player.load());
    await sim.settle(sim.player.seek(0, { internal: true, suppressSpinner: true }));
    await sim.runUntil(() => sim!.player.getState() === 'paused' && sim!.renderer.presentedSinceClear() > 0);
    await sim.run(500);
    const readsWhilePaused = sim.demuxer.reads;
    await sim.run(500);
    expect(sim.demuxer.reads).toBe(readsWhilePaused);
    // A few pictures are held for the play, not as many as the decoder would take.
    expect(sim.renderer.queue.length).toBeGreaterThan(0);
    expect(sim.renderer.queue.length).toBeLessThanOrEqual(8);
    await sim.settle(sim.player.play());
    await sim.runUntil(() => playing() && sim!.player.getCurrentTime() > 3, 10_000);
    expect(sim.demuxer.seeks).toEqual([]);
    const pictures = sim.renderer.shown.filter((t) => t < 2.5);
    expect(pictures).toEqual(Array.from({ length: pictures.length }, (_, i) => expect.closeTo(i / 30, 5)));
    expect(pictures.length).toBeGreaterThan(70);
    expect(sound[0]).toBe(0);
    expect(sound.every((t, i) => i === 0 || t > sound[i - 1])).toBe(true);
    expect(sim.player.getCurrentTime()).toBeGreaterThan(3);
  });
});

describe('start', () => {
  it('decodes the first pictures during the load; the landing at 0 shows the one at 0 without reading it again', async () => {
    sim = simulate({ duration: 10, video: { fps: 30, keyframeEvery: 2 }, audio: {} });
    await sim.settle(sim.player.load());
    await sim.run(50);
    expect(sim.renderer.queue.length).toBeGreaterThan(0);
    await sim.settle(sim.player.seek(0, { internal: true, suppressSpinner: true }));
    await sim.runUntil(() => sim!.player.getState() === 'paused');
    await sim.runUntil(() => sim!.renderer.shown.length > 0);
    expect(sim.renderer.shown[0]).toBe(0);
    expect(sim.demuxer.seeks).toEqual([]);
    expect(sim.eventNames()).toContain('seekcomplete');
  });

  it('does not show the pictures the load decoded when the start lands elsewhere', async () => {
    sim = simulate({ duration: 10, video: { fps: 30, keyframeEvery: 2 }, audio: {} });
    await sim.settle(sim.player.load());
    await sim.run(50);
    await sim.settle(sim.player.seek(5));
    await sim.runUntil(() => sim!.eventNames().includes('seeked') && sim!.renderer.shown.length > 0);
    expect(sim.demuxer.seeks).toEqual([5]);
    expect(Math.min(...sim.renderer.shown)).toBeGreaterThanOrEqual(5);
  });

  it('holds the preload of the file until the first landing, then runs it', async () => {
    sim = simulate({ duration: 10, video: { fps: 30, keyframeEvery: 2 }, audio: {} });
    await sim.settle(sim.player.load());
    await sim.run(200);
    expect(sim.player.source?.preloadPromise ?? null).toBeNull();
    expect(sim.player.isFileSourcePreloadComplete()).toBe(false);
    await sim.settle(sim.player.seek(0, { internal: true, suppressSpinner: true }));
    await sim.runUntil(() => sim!.player.isFileSourcePreloadComplete());
  });
});
