// What the settings dialog does besides writing a field: the key, the cache clearing and the
// confirmation before the hard reset.
import { appStore, isBrowser } from '$lib/store/app_store.svelte';
import { persistence } from '$lib/store/persistence';
import { clearOriginPrivateFiles } from '$lib/storage/origin_private_files';

export const HARD_RESET_QUESTION =
  'Apakah Anda yakin ingin melakukan Hard Reset seluruh cache browser?\n\n' +
  'Semua cache offline, Service Worker, penyimpanan lokal, dan riwayat sementara akan dibersihkan dari nol, ' +
  'lalu halaman akan dimuat ulang untuk memperbarui seluruh aset dan logo aplikasi.';

/** Sets the subtitle-service key as entered and queues it (sealed by the store's vault). */
export function storeOsKey(value: string): void {
  appStore.osKey = value;
  persistence.set('tl_osKey', value);
}

/** Empties the key and its stored form. */
export function clearOsKey(): void {
  storeOsKey('');
}

/** Empties the origin-private files (fonts, downloaded subtitles) and the cached-subtitle list. */
export async function clearFontAndSubtitleCache(): Promise<void> {
  await clearOriginPrivateFiles();
  appStore.cachedSubs = [];
  persistence.set('tl_cachedSubs', []);
}

/**
 * Asks before the hard reset. The browser's confirm box answers a boolean; the desktop shell's
 * dialog plug-in answers a promise of one, so both are awaited alike.
 */
export async function confirmHardReset(ask: (question: string) => boolean | Promise<boolean> = defaultConfirm): Promise<boolean> {
  if (!isBrowser) return false;
  try {
    return (await ask(HARD_RESET_QUESTION)) === true;
  } catch {
    return false;
  }
}

function defaultConfirm(question: string): boolean | Promise<boolean> {
  return (window.confirm as (message: string) => boolean | Promise<boolean>)(question);
}
