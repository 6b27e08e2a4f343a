import { purgeDisplayCaches } from '$lib/storage/cache_manager';
import { assetBase } from '$lib/store/environment';

/** In the desktop host no service worker may stay registered: every registration is removed. */
export async function unregisterAllServiceWorkers(): Promise<void> {
  try {
    const registrations = await navigator.serviceWorker.getRegistrations();
    await Promise.all(registrations.map((registration) => registration.unregister().catch(() => false)));
  } catch {
    // Nothing registered can be listed; nothing to remove.
  }
}

/**
 * The page's worker is a module worker. The shell document's boot script registers the same
 * script with the same type: a registration with another type would replace the worker and
 * load it as a classic script, where its imports fail.
 */
export const SERVICE_WORKER_TYPE: WorkerType = 'module';

/** On the website: registers the page's service worker, asks it to update, and purges the display
 *  caches when a new worker takes over from an older one. The first worker to take control purges
 *  nothing, so the shell it has just stored survives the first visit. */
export async function registerPageServiceWorker(): Promise<void> {
  try {
    const registration = await navigator.serviceWorker.register(`${assetBase}/service-worker.js`, {
      scope: `${assetBase}/`,
      type: SERVICE_WORKER_TYPE
    });
    registration.update().catch(() => undefined);
    let hadController = navigator.serviceWorker.controller !== null;
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      console.info('[Tavelo PWA] Service Worker controller updated.');
      if (hadController) void purgeDisplayCaches();
      hadController = true;
    });
  } catch (error) {
    console.warn('[Tavelo PWA] Service Worker registration failed:', error);
  }
}
