// The resume point alone: when it is applied, when it is dropped, and the host's restart after it.
import { describe, expect, it, vi } from 'vitest';
import { initialPlayerState } from './player_state';
import { ResumeSeek } from './resume_seek';
import { fakeElement } from './test_support';

const host = vi.hoisted(() => ({ desktop: false }));
vi.mock('$lib/bridge/desktop_host', () => ({ isDesktopHost: () => host.desktop }));

function resuming(resumeAt: number, element = fakeElement()) {
  const listeners: Array<() => void> = [];
  const fake = Object.assign(element, { addEventListener: (_: string, listener: () => void) => listeners.push(listener) });
  const video = fake as unknown as HTMLVideoElement;
  const player = { state: Object.assign(initialPlayerState(), { resumeAt }), video };
  return { resume: new ResumeSeek(player), player, video, fake, listeners };
}

describe('resume seek', () => {
  it.each([
    ['a point inside the medium', 50, 100, 50, 0],
    ['a point within 3 s of the end', 98, 100, 0, 0],
    ['a point of 2 s or less (no resume point)', 2, 100, 0, 2],
    ['a point in a medium of unknown length', 50, Number.NaN, 50, 0]
  ])('%s: %s of %s seeks to %s, leaves %s', (_, at, duration, seeked, left) => {
    const { resume, player, video } = resuming(at, fakeElement({ duration }));
    resume.apply(video);
    expect([video.currentTime, player.state.resumeAt]).toEqual([seeked, left]);
  });

  it('drops the point when the element refuses the seek', () => {
    const element = fakeElement();
    Object.defineProperty(element, 'currentTime', {
      set: () => {
        throw new Error('no metadata');
      }
    });
    const { resume, player, video } = resuming(50, element);
    expect(() => resume.apply(video)).not.toThrow();
    expect(player.state.resumeAt).toBe(0);
  });

  it('in the host, restarts a playing element once after its seek and passes over that pause', () => {
    host.desktop = true;
    const { resume, video, fake, listeners } = resuming(50);
    resume.apply(video);
    fake.paused = false;
    listeners.forEach((listener) => listener());
    expect(fake.paused).toBe(false);
    expect([resume.takeRestartPause(video), resume.takeRestartPause(video)]).toEqual([true, false]);
    // A new load before the seek ended: no restart for the old medium.
    const next = resuming(50);
    next.resume.apply(next.video);
    next.player.state.loadGeneration++;
    next.fake.paused = false;
    next.listeners.forEach((listener) => listener());
    expect(next.resume.takeRestartPause(next.video)).toBe(false);
    host.desktop = false;
  });

  it('in the host, restarts again while the element claims to play and its time stands still, never a paused one', () => {
    vi.useFakeTimers();
    host.desktop = true;
    const restarts = (resume: ResumeSeek, video: HTMLVideoElement) => {
      let n = 0;
      while (resume.takeRestartPause(video)) n++;
      return n;
    };
    const { resume, video, fake, listeners } = resuming(50);
    Object.assign(fake, { seeking: false, readyState: 4 });
    resume.apply(video);
    fake.paused = false;
    listeners.forEach((listener) => listener());
    expect(restarts(resume, video)).toBe(1);
    vi.advanceTimersByTime(1_000); // stuck at 50
    expect(restarts(resume, video)).toBe(1);
    fake.currentTime = 51;
    vi.advanceTimersByTime(5_000); // moving: no more
    expect(restarts(resume, video)).toBe(0);

    const paused = resuming(50);
    Object.assign(paused.fake, { seeking: false, readyState: 4 });
    paused.resume.apply(paused.video);
    paused.listeners.forEach((listener) => listener());
    vi.advanceTimersByTime(5_000);
    expect(restarts(paused.resume, paused.video)).toBe(0);
    host.desktop = false;
    vi.useRealTimers();
  });
});
