// The equaliser's settings as the store holds them: the changes the popover and the settings dialog
// make. The player view applies the store's values to the audio chains whenever they change.
import { appStore } from '$lib/store/app_store.svelte';
import { persistence } from '$lib/store/persistence';

export type EqualizerBand = 'eqB' | 'eqM' | 'eqT';

const STORAGE_KEYS = { eqB: 'tl_eqB', eqM: 'tl_eqM', eqT: 'tl_eqT' } as const;

export function setEqualizerBand(band: EqualizerBand, value: number): void {
  appStore[band] = value;
  persistence.set(STORAGE_KEYS[band], value);
}

export function setEqualizerBoost(on: boolean): void {
  appStore.boost = on;
  persistence.set('tl_boost', on);
}
