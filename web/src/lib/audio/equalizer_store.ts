// The equaliser as the store holds it: the settings source that reads the store, and the changes the
// popover and the settings dialog make.
import { appStore } from '$lib/store/app_store.svelte';
import { persistence } from '$lib/store/persistence';
import { applyEqualizerSettings } from './audio_routing';
import type { EqualizerSettings } from './equalizer_settings';

export type EqualizerBand = 'eqB' | 'eqM' | 'eqT';

const STORAGE_KEYS = { eqB: 'tl_eqB', eqM: 'tl_eqM', eqT: 'tl_eqT' } as const;

export const storeEqualizerSettings = (): EqualizerSettings => ({
  eqB: appStore.eqB,
  eqM: appStore.eqM,
  eqT: appStore.eqT,
  boost: appStore.boost
});

export function setEqualizerBand(band: EqualizerBand, value: number): void {
  appStore[band] = value;
  persistence.set(STORAGE_KEYS[band], value);
  applyEqualizerSettings(storeEqualizerSettings());
}

export function setEqualizerBoost(on: boolean): void {
  appStore.boost = on;
  persistence.set('tl_boost', on);
  applyEqualizerSettings(storeEqualizerSettings());
}
