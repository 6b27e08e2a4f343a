// @vitest-environment jsdom
// Imported once (no module reset): a fresh store copy would bring its own Svelte runtime, whose
// signals the effects below could not track.
import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { appStore } from '$lib/store/app_store.svelte';
import { getResumePoint, recordWatchProgress } from './watch_progress';

/** Runs `body` as an effect until the returned stop is called; counts its runs. */
function watchEffect(body: () => void): { runs: () => number; stop: () => void } {
  let runs = 0;
  const stop = $effect.root(() => {
    $effect(() => {
      runs += 1;
      body();
    });
  });
  flushSync();
  return { runs: () => runs, stop };
}

describe('watch progress inside effects', () => {
  it('the store is reactive in these tests', () => {
    const seen: number[] = [];
    const effect = watchEffect(() => seen.push(appStore.playbackSpeed));
    appStore.playbackSpeed = 1.5;
    flushSync();
    effect.stop();
    appStore.playbackSpeed = 1;
    expect(seen).toEqual([1, 1.5]);
  });

  it('an effect that records and then reads the resume point runs once per change of what it reads', () => {
    const medium = { path: 'film.mkv', size: 10, lastModified: 20 };
    let resumeAt = -1;
    const effect = watchEffect(() => {
      void appStore.actVid;
      recordWatchProgress(medium, 0, 600, true);
      resumeAt = getResumePoint(medium);
    });
    recordWatchProgress(medium, 120, 600, true);
    flushSync();
    expect(effect.runs()).toBe(1);
    expect(resumeAt).toBe(0);
    appStore.actVid = { path: 'other.mkv', name: 'other.mkv' } as typeof appStore.actVid;
    flushSync();
    effect.stop();
    appStore.actVid = null;
    expect(effect.runs()).toBe(2);
    expect(getResumePoint(medium)).toBe(0);
  });

  it('an effect that reads a resume point does not re-run at each record', () => {
    recordWatchProgress('a.mkv', 50, 600, true);
    let resumeAt = -1;
    const effect = watchEffect(() => {
      resumeAt = getResumePoint('a.mkv');
    });
    for (const position of [60, 70, 80]) {
      recordWatchProgress('b.mkv', position, 600);
      recordWatchProgress('a.mkv', position, 600);
      flushSync();
    }
    effect.stop();
    expect(effect.runs()).toBe(1);
    expect(resumeAt).toBe(50);
    expect(getResumePoint('a.mkv')).toBe(80);
  });
});
