import { afterEach, describe, expect, it } from 'vitest';
import { isImageCue } from './subtitle_cue';
import { endSimulation, simulate, subtitleStreamId, type MediaPlan, type Simulation } from '../test_support/playback_simulator';
import { loadedAndPlaying, timeOf } from '../test_support/simulation_steps';

let sim: Simulation | null = null;
afterEach(() => {
  if (sim) endSimulation(sim);
  sim = null;
});

const PLAN: MediaPlan = {
  duration: 30, video: { fps: 30, keyframeEvery: 1 }, audio: {},
  subtitles: [
    { language: 'en', cues: [{ start: 1, end: 2, text: 'one' }, { start: 3, end: 4.5, text: 'two' }, { start: 8, end: 9, text: 'three' },
      { start: 20, end: 21, text: 'four' }] },
    { language: 'fr', image: true, cues: [{ start: 2, end: 3 }] },
  ],
};
const TEXT_TRACK = subtitleStreamId(PLAN, 0);
const PICTURE_TRACK = subtitleStreamId(PLAN, 1);

const shown = () => {
  const cue = sim!.renderer.subtitles.active;
  return cue && !isImageCue(cue) ? cue.text : cue ? 'picture' : null;
};

/** Plays on until `until` on the media clock; the clock time at which each shown cue first appeared. */
async function watchCues(until: number): Promise<Map<string, number>> {
  const firstShown = new Map<string, number>();
  await sim!.runUntil(() => {
    const text = shown();
    if (text && !firstShown.has(text)) firstShown.set(text, sim!.player.clock.getTime());
    return sim!.player.clock.getTime() >= until;
  });
  return firstShown;
}

describe('embedded subtitles on a simulated medium', () => {
  it('shows the active text track’s cues at their times and drops them on a seek', async () => {
    sim = await loadedAndPlaying(PLAN, (s) => expect(s.player.selectSubtitleTrack(TEXT_TRACK)).toBe(true));
    const firstShown = await watchCues(3.5);
    expect([...firstShown.keys()]).toEqual(['one', 'two']);
    expect(firstShown.get('one')).toBeGreaterThan(0.85);
    expect(firstShown.get('one')).toBeLessThan(1.05);
    expect(firstShown.get('two')).toBeGreaterThan(2.85);
    expect(shown()).toBe('two');

    await sim.settle(sim.player.seek(15));
    expect(shown()).toBeNull();
    expect(sim.renderer.subtitles.cues.every((c) => c.start >= 15)).toBe(true);
    const afterSeek = await watchCues(20.5);
    expect([...afterSeek.keys()]).toEqual(['four']);
    expect(afterSeek.get('four')).toBeGreaterThan(19.85);
    // Every decoded subtitle was read and freed before the next decode.
    const calls = sim.demuxer.subtitleEngine.calls.filter((c) => c.startsWith('decode') || c === 'free');
    expect(calls.every((c, i) => (i % 2 === 0 ? c.startsWith(`decode ${TEXT_TRACK} `) : c === 'free'))).toBe(true);
  });

  it('shows a picture track through the overlay and stops decoding when subtitles are turned off', async () => {
    sim = await loadedAndPlaying(PLAN, (s) => s.player.selectSubtitleTrack(PICTURE_TRACK));
    const firstShown = await watchCues(2.5);
    expect([...firstShown.keys()]).toEqual(['picture']);
    const cue = sim.renderer.subtitles.active!;
    expect(isImageCue(cue) && { size: [cue.image.width, cue.image.height], position: cue.position, plane: cue.plane }).toEqual({
      size: [4, 2], position: { x: 958, y: 1000 }, plane: { width: 1280, height: 720 },
    });
    expect(sim.player.selectSubtitleTrack(null)).toBe(true);
    expect(shown()).toBeNull();
    const decodes = sim.demuxer.subtitleEngine.calls.length;
    await sim.run(5_000);
    expect(sim.demuxer.subtitleEngine.calls.length).toBe(decodes);
  });

  it('does no subtitle work at all while no track is active', async () => {
    sim = await loadedAndPlaying(PLAN);
    await sim.runUntil(() => sim!.player.clock.getTime() >= 10);
    await sim.settle(sim.player.seek(19));
    await sim.runUntil(() => sim!.player.clock.getTime() >= 22);
    expect(sim.demuxer.subtitleEngine.calls).toEqual([]);
    expect(sim.renderer.subtitleCalls).toBe(0);
  });

  it('leaves subtitles off when the engine build lacks the track’s codec', async () => {
    sim = await loadedAndPlaying(PLAN);
    const changes: unknown[] = [];
    sim.player.on('subtitleTrackChange', (track: { id: number } | null) => changes.push(track?.id ?? null));
    sim.demuxer.subtitleEngine.missingCodecs.add('hdmv_pgs_subtitle');
    expect(sim.player.selectSubtitleTrack(PICTURE_TRACK)).toBe(false);
    expect(sim.player.getActiveSubtitleTrack()).toBeNull();
    expect(changes).toEqual([PICTURE_TRACK, null]);
    expect(sim.logs).toContain(`Could not configure subtitle decoder for track ${PICTURE_TRACK} (hdmv_pgs_subtitle) - codec may not be available in WASM build`);
    await sim.run(3_000);
    expect(sim.demuxer.subtitleEngine.calls).toEqual([`enable ${PICTURE_TRACK}`]);
  });

  it('with a delay reads every cue in one pass, plays on from where it stood and shows each cue that much later', async () => {
    sim = await loadedAndPlaying(PLAN, (s) => s.player.selectSubtitleTrack(TEXT_TRACK));
    await sim.runUntil(() => sim!.player.clock.getTime() >= 4);
    sim.player.setSubtitleDelay(2);
    const delayedAt = sim.player.clock.getTime();
    const firstShown = await watchCues(12);
    expect(sim.logs).toContain(`Prefetched 4 subtitle cues for stream ${TEXT_TRACK}`);
    expect(sim.demuxer.subtitleEngine.calls.filter((c) => c.startsWith('prefetch'))).toEqual([`prefetch ${TEXT_TRACK}`]);
    expect(sim.demuxer.refused).toBe(0);
    // Playback went on from the moment of the change, not from the end where the pass left the demuxer.
    expect(sim.player.getState()).toBe('playing');
    expect(sim.renderer.shown.filter((t) => t > delayedAt && t < delayedAt + 1).length).toBeGreaterThan(20);
    // "two" (3-4.5) was on; with the delay it shows until 6.5 + 0.2; "three" (8-9) from 9.9.
    expect(firstShown.get('three')).toBeGreaterThan(9.85);
    expect(firstShown.get('three')).toBeLessThan(10.05);
    // The whole list stays across a seek: "four" (20-21) shows at once at 22.5, though its packet lies before it.
    await sim.settle(sim.player.seek(22.5));
    expect(shown()).toBe('four');
  });

  it('runs a pass asked for during the load only after the first picture, and its cues keep their delayed times', async () => {
    const s = (sim = simulate(PLAN));
    let passStartedAt = -1;
    // The element restores a remembered track at the load's end; the pass over a large file is slow.
    s.player.on('loadEnd', () => {
      s.demuxer.prefetchDelayMs = 5_000;
      const bindings = s.demuxer.getBindings()!;
      const pass = bindings.prefetchSubtitleCues.bind(bindings);
      bindings.prefetchSubtitleCues = (stream: number) => {
        passStartedAt = performance.now();
        return pass(stream);
      };
      expect(s.player.selectSubtitleTrack(TEXT_TRACK)).toBe(true);
    });
    await s.settle(s.player.load());
    // A delay carried over from the previous medium comes right after the load, then the start seek.
    s.player.setSubtitleDelay(-0.5);
    await s.settle(s.player.seek(0, { internal: true, suppressSpinner: true }));
    await s.runUntil(() => s.renderer.presented > 0, 2_000);
    const pictureAt = performance.now();
    expect(pictureAt - timeOf(s, 'loadEnd')).toBeLessThan(1_000);
    expect(passStartedAt).toBeGreaterThanOrEqual(timeOf(s, 'seekcomplete'));
    await s.runUntil(() => s.logs.includes(`Prefetched 4 subtitle cues for stream ${TEXT_TRACK}`), 10_000);
    expect(s.demuxer.refused).toBe(0);
    await s.settle(s.player.play());
    // "one" (1-2) from 0.5, "three" (8-9) from 7.5.
    const firstShown = await watchCues(8);
    expect(firstShown.get('one')).toBeGreaterThan(0.35);
    expect(firstShown.get('one')).toBeLessThan(0.55);
    expect(firstShown.get('three')).toBeGreaterThan(7.35);
    expect(firstShown.get('three')).toBeLessThan(7.55);
  });
});
