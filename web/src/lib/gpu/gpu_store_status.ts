// What the store shows of the detected adapter (the settings dialog and the player's overlays read it).
import { appStore } from '$lib/store/app_store.svelte';
import type { GpuInfo } from './gpu_info';

/** The receiver given to `detectGpu` at start-up and when the player mounts. */
export function showDetectedGpu(info: GpuInfo): void {
  appStore.detectedGpu = info.renderer;
  appStore.isRtxVsrReady = info.isRtxCapable;
}
