// @vitest-environment jsdom
import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import {
  appStore,
  setPlaybackSpeed,
  toggleDarkMode,
  toggleDownloadDialog,
  toggleSettings,
  toggleSidebar
} from './app_store.svelte';

type Field = 'isDrk' | 'showStg' | 'isSdbOpen' | 'showDownloadModal' | 'playbackSpeed';

describe('store operations called from an effect', () => {
  it.each<[string, () => void, Field]>([
    ['toggleDarkMode', toggleDarkMode, 'isDrk'],
    ['toggleSettings', toggleSettings, 'showStg'],
    ['toggleSidebar', toggleSidebar, 'isSdbOpen'],
    ['toggleDownloadDialog', () => toggleDownloadDialog(), 'showDownloadModal'],
    ['setPlaybackSpeed', () => setPlaybackSpeed(1.25), 'playbackSpeed']
  ])('%s changes the store once and does not subscribe the effect', (_name, operation, field) => {
    const before = appStore[field];
    let runs = 0;
    const stop = $effect.root(() => {
      $effect(() => {
        runs += 1;
        operation();
      });
    });
    expect(() => flushSync()).not.toThrow();
    const after = appStore[field];
    // A change from elsewhere must not run the effect (and so the operation) again.
    if (typeof after === 'boolean') (appStore[field] as boolean) = !after;
    else appStore.playbackSpeed = 0.75;
    flushSync();
    stop();
    expect(runs).toBe(1);
    expect(after).not.toBe(before);
  });
});
