// The page's cache manager: purging the display caches (cache storage and the service worker's),
// the display-cache reset and the hard reset that empties every storage of the page.
import { APP_VERSION, APP_VERSION_KEY } from '$lib/startup/app_version_mark';
import { isBrowser } from '$lib/store/environment';
import { persistence } from '$lib/store/persistence';
import { forgetSecretKey } from '$lib/store/secret_vault';
import { revokeAllObjectUrls } from './object_urls';
import { clearOriginPrivateFiles } from './origin_private_files';

/** Deletes every cache of the cache storage and asks the controlling service worker to do the same. */
export async function purgeDisplayCaches(): Promise<boolean> {
  if (!isBrowser) return false;
  try {
    if (typeof caches !== 'undefined') {
      const names = await caches.keys();
      await Promise.all(names.map((name) => caches.delete(name)));
    }
    navigator.serviceWorker?.controller?.postMessage({ type: 'PURGE_ALL_CACHES' });
    return true;
  } catch (error) {
    console.warn('[CacheManager] Error purging display cache:', error);
    return false;
  }
}

/** Purges the display caches, marks the current version and reloads, whatever failed. */
export async function resetDisplayCache(): Promise<void> {
  if (!isBrowser) return;
  await purgeDisplayCaches();
  try {
    localStorage.setItem(APP_VERSION_KEY, APP_VERSION);
  } catch {
    // The reload still happens; the next start writes the mark again.
  }
  window.location.reload();
}

/**
 * Empties every storage of the page and loads it anew with a `hard_reset` mark. Writes are
 * stopped first, so nothing queued (settings, the unload flush, the player's unload record)
 * lands in the emptied storage.
 */
export async function hardReset(): Promise<void> {
  if (!isBrowser) return;
  persistence.stopWrites();
  try {
    await unregisterServiceWorkers();
    await deleteCacheStorage();
    await clearOriginPrivateFiles().catch(() => undefined);
    await forgetSecretKey().catch(() => undefined);
    await deleteIndexedDatabases();
    try {
      localStorage.clear();
    } catch {
      // Storage refused: it stays as it was.
    }
    try {
      sessionStorage.clear();
    } catch {
      // Storage refused: it stays as it was.
    }
    revokeAllObjectUrls();
  } catch (error) {
    console.warn('[CacheManager] Error during hard reset:', error);
  } finally {
    // Built from the full address rather than location.origin, which is "null" for some custom
    // schemes: the old query and fragment go, the one mark comes in.
    const target = new URL(window.location.href);
    target.search = '';
    target.hash = '';
    target.searchParams.set('hard_reset', String(Date.now()));
    window.location.replace(target.href);
  }
}

async function unregisterServiceWorkers(): Promise<void> {
  if (!('serviceWorker' in navigator)) return;
  try {
    const registrations = await navigator.serviceWorker.getRegistrations();
    await Promise.all(registrations.map((registration) => registration.unregister().catch(() => false)));
  } catch (error) {
    console.warn('[CacheManager] Error unregistering service workers:', error);
  }
}

async function deleteCacheStorage(): Promise<void> {
  if (typeof caches === 'undefined') return;
  try {
    const names = await caches.keys();
    await Promise.all(names.map((name) => caches.delete(name).catch(() => false)));
  } catch (error) {
    console.warn('[CacheManager] Error deleting cache keys:', error);
  }
}

/** Asks for the deletion of every named database; the deletions finish on their own. */
async function deleteIndexedDatabases(): Promise<void> {
  if (typeof indexedDB === 'undefined' || typeof indexedDB.databases !== 'function') return;
  try {
    for (const database of await indexedDB.databases()) {
      if (database.name) indexedDB.deleteDatabase(database.name);
    }
  } catch (error) {
    console.warn('[CacheManager] Error clearing IndexedDB:', error);
  }
}
