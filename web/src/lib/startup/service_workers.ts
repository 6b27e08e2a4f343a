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
 *  caches whenever a new worker takes control. */
export async function registerPageServiceWorker(): Promise<void> {
  try {
    const registration = await navigator.serviceWorker.register(`${assetBase}/service-worker.js`, {
      scope: `${assetBase}/`,
      type: SERVICE_WORKER_TYPE
    });
    registration.update().catch(() => undefined);
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      console.info('[Tavelo PWA] Service Worker controller updated.');
      void purgeDisplayCaches();
    });
  } catch (error) {
    console.warn('[Tavelo PWA] Service Worker registration failed:', error);
  }
}
