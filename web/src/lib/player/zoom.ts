// Zoom steps of the picture: 0.1 at a time within 0.5 to 3.
import { appStore } from '$lib/store/app_store.svelte';

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 3;

const oneDecimal = (value: number) => Math.round(value * 10) / 10;

export function zoomIn(): void {
  appStore.zoomLvl = Math.min(MAX_ZOOM, oneDecimal(appStore.zoomLvl + 0.1));
}

export function zoomOut(): void {
  appStore.zoomLvl = Math.max(MIN_ZOOM, oneDecimal(appStore.zoomLvl - 0.1));
}
