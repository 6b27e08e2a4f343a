// Ahead-of-time rendering: no window, no document, no storage.
import { describe, expect, it } from 'vitest';
import { appStore, isBrowser, setPlaybackSpeed, toggleDarkMode } from './app_store.svelte';
import { persistence } from './persistence';

describe('outside a browser', () => {
  it('every field takes its default and the operations touch nothing', () => {
    expect(isBrowser).toBe(false);
    expect(appStore).toMatchObject({
      isDrk: true, isSdbOpen: false, playbackSpeed: 1, subSz: 100, subBg: 50, subPos: 8, subColor: '#ffffff',
      sortBy: 'name-asc', watchHistory: [], deletedMedia: [], osKey: '', detectedGpu: 'Inspecting GPU...',
      activeEngineTier: 'TIER_1_DIRECT'
    });
    expect(persistence.get('tl_spd', 'default')).toBe('default');
    setPlaybackSpeed(1.5);
    toggleDarkMode();
    persistence.flush();
    expect(appStore.playbackSpeed).toBe(1.5);
    expect(appStore.isDrk).toBe(false);
  });
});
