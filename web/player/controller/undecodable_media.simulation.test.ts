// Media the engine cannot fully decode: nothing decodable fails the load with the texts the
// element's error screen maps; one undecodable stream beside a playable one plays the other with a
// notice; encrypted media are refused; clips shorter than the decoder's delay still show their pictures.
import { afterEach, describe, expect, it } from 'vitest';
import { endSimulation, simulate, type MediaPlan, type Simulation } from '../test_support/playback_simulator';

let sim: Simulation | null = null;
afterEach(() => {
  if (sim) endSimulation(sim);
  sim = null;
});

const ended = () => sim!.player.getState() === 'ended';

/** Loads (the decoders refusing as asked), plays; answers the load's error or null. */
async function loadAndPlay(plan: MediaPlan, refuse: { video?: boolean; audio?: boolean; output?: boolean } = {}, holdBack = 0): Promise<Error | null> {
  sim = simulate(plan);
  sim.video.refuse = refuse.video ?? false;
  sim.video.holdBack = holdBack;
  sim.audioDecoder.refuse = refuse.audio ?? false;
  sim.audio.refuseInit = refuse.output ?? false;
  try {
    await sim.settle(sim.player.load());
  } catch (error) {
    return error as Error;
  }
  await sim.settle(sim.player.seek(0, { internal: true, suppressSpinner: true }));
  await sim.settle(sim.player.play());
  return null;
}

const notices = () => sim!.events.filter(([name]) => name === 'notice').map(([, text]) => text);

describe('media with streams the engine cannot decode', () => {
  it.each([
    ['picture and sound both undecodable', { duration: 5, video: { fps: 25, keyframeEvery: 1 }, audio: {} }, { video: true, audio: true }, ' (h264, aac)'],
    ['sound alone, undecodable', { duration: 5, audio: { codec: 'aac' } }, { audio: true }, ' (aac)'],
    ['picture alone, undecodable', { duration: 5, video: { fps: 25, keyframeEvery: 1 } }, { video: true }, ' (h264)'],
    ['subtitles alone', { duration: 5, subtitles: [{ cues: [{ start: 1, end: 2, text: 'Hi' }] }] }, {}, ''],
  ] as const)('%s: the load fails as an unsupported format', async (_name, plan, refuse, codecs) => {
    const error = await loadAndPlay(plan as MediaPlan, refuse);
    expect(error?.message).toBe(`Unsupported format: no stream of this file can be decoded here${codecs}`);
    expect(sim!.player.getState()).toBe('error');
  });

  it('an undecodable picture beside playable sound: the sound plays to the end, with one notice', async () => {
    expect(await loadAndPlay({ duration: 4, video: { fps: 25, keyframeEvery: 1 }, audio: {} }, { video: true })).toBeNull();
    await sim!.runUntil(ended, 20_000);
    expect(sim!.player.getCurrentTime()).toBeCloseTo(4, 0);
    expect(sim!.renderer.shown).toHaveLength(0);
    expect(notices()).toEqual(["The picture of this file can't be shown here (h264); playing the sound only."]);
  });

  it.each([
    ['undecodable sound', { audio: true }],
    ['an audio output that cannot be set up', { output: true }],
  ])('%s beside a playable picture: the picture plays to the end, with one notice', async (_name, refuse) => {
    expect(await loadAndPlay({ duration: 4, video: { fps: 25, keyframeEvery: 1 }, audio: { codec: 'qdmc' } }, refuse)).toBeNull();
    await sim!.runUntil(ended, 20_000);
    expect(sim!.renderer.shown.at(-1)).toBeGreaterThan(3.9);
    expect(notices()).toEqual(["The sound track of this file can't be played here (qdmc)."]);
  });

  it('encrypted media are refused with the protected-media text', async () => {
    const error = await loadAndPlay({ duration: 5, video: { fps: 25, keyframeEvery: 1 }, audio: {}, encrypted: true });
    expect(error?.message).toMatch(/protected and can't be played/);
    expect(sim!.renderer.shown).toHaveLength(0);
  });
});

describe('a demuxer that cannot read on', () => {
  const READ_ERROR = 'Read frame failed: error -1094995529';

  it('from the first packet: the load fails as a damaged file', async () => {
    sim = simulate({ duration: 60, audio: {}, readFails: { from: 0, message: READ_ERROR } });
    await expect(sim.settle(sim.player.load())).rejects.toThrow(`The file is corrupt: nothing of it can be read (${READ_ERROR})`);
    expect(sim.player.getState()).toBe('error');
  });

  it('from the middle: what was read plays, then the medium ends there', async () => {
    expect(await loadAndPlay({ duration: 60, video: { fps: 25, keyframeEvery: 1 }, audio: {} })).toBeNull();
    sim!.demuxer.failFrom = sim!.demuxer.position + 100;
    sim!.demuxer.failWith = READ_ERROR;
    // Ends within a few seconds of the last readable packet, not after the stated 60 s.
    expect(await sim!.runUntil(ended, 30_000)).toBeLessThan(15_000);
    expect(sim!.renderer.shown.at(-1)).toBeLessThan(10);
    expect(sim!.events.some(([name]) => name === 'error')).toBe(false);
    expect(sim!.logs).toContain(`The demuxer cannot read on (${READ_ERROR}); the medium ends here`);
  });
});

describe('a medium whose packets decode to nothing', () => {
  it('ends in the corrupt-file error once it is read, instead of running its clock to the end', async () => {
    sim = simulate({ duration: 60, video: { fps: 25, keyframeEvery: 1 } });
    sim.video.brokenFrom = 0;
    await sim.settle(sim.player.load());
    await sim.settle(sim.player.seek(0, { internal: true, suppressSpinner: true }));
    await sim.settle(sim.player.play());
    expect(await sim.runUntil(() => sim!.player.getState() === 'error', 60_000)).toBeLessThan(20_000);
    const errors = sim.events.filter(([name]) => name === 'error').map(([, error]) => (error as Error).message);
    expect(errors).toEqual(['The file is corrupt: nothing of it could be decoded (h264)']);
    expect(sim.events.some(([name]) => name === 'ended')).toBe(false);
  });
});

describe('clips shorter than the decoder holds pictures back', () => {
  it.each([
    ['one picture', 0.04, 1],
    ['two pictures', 0.08, 2],
  ])('%s: every picture is shown before the clip ends', async (_name, duration, pictures) => {
    expect(await loadAndPlay({ duration, video: { fps: 25, keyframeEvery: 1 } }, {}, 2)).toBeNull();
    await sim!.runUntil(ended, 10_000);
    expect(sim!.renderer.shown).toHaveLength(pictures);
    expect(sim!.renderer.current).not.toBeNull();
  });
});

describe('a one-picture clip whose picture is not yet due when the medium ends', () => {
  it.each([
    ['0.024 s of sound ends it first', { duration: 0.04, video: { fps: 25, keyframeEvery: 1 }, audio: { packetSeconds: 0.024, endsAt: 0.024 } }],
    ['picture only', { duration: 0.04, video: { fps: 25, keyframeEvery: 1 } }],
  ])('%s: the picture is on screen when the clip has ended', async (_name, plan) => {
    sim = simulate(plan as MediaPlan);
    // The renderer holds the first picture back while the sound output starts (its start lead).
    sim.renderer.firstPictureLeadMs = 2_500;
    await sim.settle(sim.player.load());
    await sim.settle(sim.player.seek(0, { internal: true, suppressSpinner: true }));
    await sim.settle(sim.player.play());
    await sim.runUntil(ended, 10_000);
    expect(sim.renderer.shown).toEqual([0]);
    expect(sim.renderer.current).not.toBeNull();
  });
});
