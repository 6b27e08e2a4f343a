// The graphics (video super-resolution) status the top bar and the settings show for the tier in
// use and the playing video element. Nothing is claimed that the adapter cannot do.
import { appStore } from '$lib/store/app_store.svelte';
import type { EngineTier } from '$lib/store/types';
import * as services from './collaborators';

export const WASM_STATUS_TEXT = 'Engine WASM aktif (canvas rendering). RTX VSR memerlukan rendering native <video>.';

/** Readiness right after the probe, before an element plays: the tier alone claims no hardware. */
export function showProbedReadiness(tier: EngineTier, probeSupportsVsr: boolean): void {
  appStore.isRtxVsrReady = tier === 'TIER_1_DIRECT' && probeSupportsVsr && services.gpuCanUpscale();
}

/** The status for `tier`; `video` is the video element when it is the one playing, else null. */
export function showGraphicsStatus(tier: EngineTier, video: HTMLVideoElement | null): void {
  if (tier === 'TIER_3_WASM') {
    appStore.isRtxVsrActive = false;
    appStore.isRtxVsrReady = false;
    appStore.rtxVsrStatusText = WASM_STATUS_TEXT;
    return;
  }
  const status = services.getVsrStatus(video, tier);
  appStore.isRtxVsrActive = status.isVsrActive;
  appStore.isRtxVsrReady = status.isReady;
  appStore.rtxVsrStatusText = status.reason;
}
