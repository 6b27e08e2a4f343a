// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

async function loadStore(stored: Record<string, string>) {
  localStorage.clear();
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  vi.resetModules();
  return import('./app_store.svelte');
}

beforeEach(() => {
  document.documentElement.className = '';
});

describe('settings at start', () => {
  it('reads stored values of the right type', async () => {
    const { appStore } = await loadStore({
      tl_spd: '1.5', tl_subSz: '120', tl_loop: 'true', tl_sortBy: '"date-desc"',
      tl_deleted: '["a.mkv"]', tl_drk: 'false', tl_subColor: '"#ffff00"'
    });
    expect(appStore).toMatchObject({
      playbackSpeed: 1.5, subSz: 120, loopMode: true, sortBy: 'date-desc',
      deletedMedia: ['a.mkv'], isDrk: false, subColor: '#ffff00'
    });
  });

  it('falls back to the default for values of the wrong type or out of range', async () => {
    const { appStore } = await loadStore({
      tl_spd: '"fast"', tl_subSz: 'null', tl_loop: '1', tl_sortBy: '"size"', tl_deleted: 'null',
      tl_cachedSubs: '{}', tl_history: 'null', tl_eqB: '"3"', tl_subOutline: '{broken'
    });
    expect(appStore).toMatchObject({
      playbackSpeed: 1, subSz: 100, loopMode: false, sortBy: 'name-asc', deletedMedia: [],
      cachedSubs: [], watchHistory: [], eqB: 0, subOutline: true
    });
    expect((await loadStore({ tl_spd: '5' })).appStore.playbackSpeed).toBe(1);
  });

  it('keeps the secret key out of the plain field until it has been opened', async () => {
    const { appStore } = await loadStore({ tl_osKey: '{"alg":"AES-GCM","iv":"AAAA","data":"AAAA"}' });
    expect(appStore.osKey).toBe('');
  });
});

describe('store operations', () => {
  it('setPlaybackSpeed accepts 0.25 to 2, kept to two decimals, and ignores the rest', async () => {
    const { appStore, setPlaybackSpeed } = await loadStore({});
    for (const [rate, expected] of [[2.5, 1], [0.1, 1], [Number.NaN, 1], [0.25, 0.25], [2, 2], [1.333, 1.33]]) {
      setPlaybackSpeed(rate);
      expect(appStore.playbackSpeed).toBe(expected);
    }
  });

  it('toggleDarkMode restyles the document; toggleDownloadDialog sets or flips', async () => {
    const { appStore, toggleDarkMode, toggleDownloadDialog } = await loadStore({ tl_drk: 'true' });
    toggleDarkMode();
    expect(document.documentElement.classList.contains('light')).toBe(true);
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(document.body.style.backgroundColor).toBe('rgb(248, 250, 252)');
    toggleDownloadDialog(true);
    toggleDownloadDialog(true);
    expect(appStore.showDownloadModal).toBe(true);
    toggleDownloadDialog();
    expect(appStore.showDownloadModal).toBe(false);
  });
});
