// The graphics status alone: the component tier claims nothing, the video-element tier shows the
// adapter's answer, and readiness after the probe needs an adapter that can upscale.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { appStore } from '$lib/store/app_store.svelte';
import { showGraphicsStatus, showProbedReadiness, WASM_STATUS_TEXT } from './graphics_status';

const gpu = vi.hoisted(() => ({ canUpscale: false, seen: [] as unknown[] }));
vi.mock('./collaborators', () => ({
  gpuCanUpscale: () => gpu.canUpscale,
  getVsrStatus: (video: unknown) => {
    gpu.seen.push(video);
    return { isVsrActive: video !== null, isReady: true, reason: 'adapter says' };
  }
}));

const status = () => [appStore.isRtxVsrActive, appStore.isRtxVsrReady, appStore.rtxVsrStatusText];

beforeEach(() => {
  gpu.canUpscale = false;
  gpu.seen = [];
  Object.assign(appStore, { isRtxVsrActive: true, isRtxVsrReady: true, rtxVsrStatusText: '' });
});

describe('graphics status', () => {
  it('claims nothing for the component, which draws on a canvas', () => {
    showGraphicsStatus('TIER_3_WASM', {} as HTMLVideoElement);
    expect(status()).toEqual([false, false, WASM_STATUS_TEXT]);
    expect(gpu.seen).toEqual([]);
  });

  it('shows the adapter\'s answer for the playing video element, or for none', () => {
    const video = {} as HTMLVideoElement;
    showGraphicsStatus('TIER_1_DIRECT', video);
    expect(status()).toEqual([true, true, 'adapter says']);
    showGraphicsStatus('TIER_1_DIRECT', null);
    expect([gpu.seen, appStore.isRtxVsrActive]).toEqual([[video, null], false]);
  });

  it.each([
    ['TIER_1_DIRECT', true, true, true],
    ['TIER_1_DIRECT', true, false, false],
    ['TIER_1_DIRECT', false, true, false],
    ['TIER_3_WASM', true, true, false]
  ] as const)('after the probe in %s (probe %s, adapter %s) is ready: %s', (tier, probe, adapter, ready) => {
    gpu.canUpscale = adapter;
    showProbedReadiness(tier, probe);
    expect(appStore.isRtxVsrReady).toBe(ready);
  });
});
