// The website's service worker: precache at install, old versions' caches dropped at activation,
// and per request the strategy of `routeRequest`; every answer leaves re-wrapped with isolation.
import { rewrapWithIsolation } from './isolation_headers';
import { precacheList, resolveListed, SHELL_CACHE, VENDOR_CACHE } from './precache';
import { routeRequest } from './request_routes';

interface ExtendableEvent extends Event {
  waitUntil(promise: Promise<unknown>): void;
}
interface FetchEvent extends ExtendableEvent {
  request: Request;
  respondWith(response: Promise<Response>): void;
}
interface MessageEventLike extends ExtendableEvent {
  data: unknown;
}
export interface WorkerScope {
  location: { pathname: string; origin: string };
  caches: CacheStorage;
  fetch: typeof fetch;
  skipWaiting(): Promise<void>;
  clients: { claim(): Promise<void> };
  addEventListener(type: string, listener: (event: never) => void): void;
}

export interface BuildLists {
  base: string;
  build: string[];
  files: string[];
  prerendered: string[];
}

export function installWorker(scope: WorkerScope, lists: BuildLists): void {
  const { base } = lists;
  const { caches } = scope;
  const relative = (paths: string[]) => paths.map((path) => (path.startsWith(base) ? path.slice(base.length) : path));
  const addresses = precacheList(base, relative(lists.build), relative(lists.files), relative(lists.prerendered));

  // Cache writes are started and not waited for: the answer goes back at once.
  const store = (cacheName: string, key: Request | string, response: Response) => {
    const copy = response.clone();
    void caches
      .open(cacheName)
      .then((cache) => cache.put(key, copy))
      .catch(() => undefined);
  };

  const appShellFallback = async (): Promise<Response> => {
    for (const path of ['/index.html', '/404.html', '/']) {
      const found = await caches.match(resolveListed(path, base));
      if (found) return rewrapWithIsolation(found);
    }
    const root = await caches.match('/');
    return root ? rewrapWithIsolation(root) : Response.error();
  };

  const vendorFirst = async (event: FetchEvent): Promise<Response> => {
    const cached = await (await caches.open(VENDOR_CACHE)).match(event.request);
    if (cached) return rewrapWithIsolation(cached);
    const response = await scope.fetch(event.request);
    if (response.ok) store(VENDOR_CACHE, event.request, response);
    return rewrapWithIsolation(response);
  };

  // Network first; an OK answer is stored in the shell cache; offline, the app shell.
  const fromNetwork = async (event: FetchEvent): Promise<Response> => {
    try {
      const response = await scope.fetch(event.request);
      if (response.ok) store(SHELL_CACHE, event.request, response);
      return rewrapWithIsolation(response);
    } catch {
      return appShellFallback();
    }
  };

  const manifestOrIcon = async (event: FetchEvent): Promise<Response> => {
    try {
      const response = await scope.fetch(event.request);
      if (response.ok) {
        store(SHELL_CACHE, event.request, response);
        return rewrapWithIsolation(response);
      }
    } catch {
      // Offline: the stored copy below.
    }
    const cached = await caches.match(event.request);
    return cached ? rewrapWithIsolation(cached) : Response.error();
  };

  const cacheFirst = async (event: FetchEvent): Promise<Response> => {
    const cached = await caches.match(event.request);
    return cached ? rewrapWithIsolation(cached) : fromNetwork(event);
  };

  scope.addEventListener('install', (event: ExtendableEvent) => {
    void scope.skipWaiting();
    event.waitUntil(
      caches.open(SHELL_CACHE).then((cache) =>
        Promise.all(
          addresses.map(async (address) => {
            try {
              const response = await scope.fetch(new Request(address, { cache: 'no-cache' }));
              if (response.ok) await cache.put(address, response);
            } catch {
              // An address the host does not serve is left out; the install goes on.
            }
          })
        )
      )
    );
  });

  scope.addEventListener('activate', (event: ExtendableEvent) => {
    event.waitUntil(
      caches
        .keys()
        .then((names) =>
          Promise.all(names.filter((name) => name !== SHELL_CACHE && name !== VENDOR_CACHE).map((name) => caches.delete(name)))
        )
        .then(() => scope.clients.claim())
    );
  });

  scope.addEventListener('fetch', (event: FetchEvent) => {
    const route = routeRequest(event.request, scope.location.origin);
    if (route === 'engine') return;
    const answer = { vendor: vendorFirst, navigation: fromNetwork, 'manifest-or-icon': manifestOrIcon, 'cache-first': cacheFirst }[route];
    event.respondWith(answer(event));
  });

  scope.addEventListener('message', (event: MessageEventLike) => {
    const type = (event.data as { type?: unknown } | null)?.type;
    if (type === 'SKIP_WAITING') void scope.skipWaiting();
    else if (type === 'PURGE_ALL_CACHES') {
      event.waitUntil(caches.keys().then((names) => Promise.all(names.map((name) => caches.delete(name)))));
    }
  });
}
