// What the store shows of the adapter and of the VSR status (the settings dialog and the player's
// overlays read these fields).
import { appStore } from '$lib/store/app_store.svelte';
import type { EngineTier } from '$lib/store/types';
import type { GpuInfo } from './gpu_info';
import { getVsrStatus, WASM_TIER_VSR_TEXT } from './vsr_status';

/** The receiver given to `detectGpu` at start-up and when the player mounts. */
export function showDetectedGpu(info: GpuInfo): void {
  appStore.detectedGpu = info.renderer;
  appStore.isRtxVsrReady = info.isRtxCapable;
}

/** Refreshes the VSR fields for the player's current element and tier. */
export function refreshVsrStatus(element: Element | null, tier: EngineTier): void {
  if (tier === 'TIER_3_WASM') {
    appStore.isRtxVsrActive = false;
    appStore.isRtxVsrReady = false;
    appStore.rtxVsrStatusText = WASM_TIER_VSR_TEXT;
    return;
  }
  const video = typeof HTMLVideoElement !== 'undefined' && element instanceof HTMLVideoElement ? element : null;
  const vsr = getVsrStatus(video, tier);
  appStore.isRtxVsrActive = vsr.isVsrActive;
  appStore.isRtxVsrReady = vsr.isReady;
  appStore.rtxVsrStatusText = vsr.reason;
}
