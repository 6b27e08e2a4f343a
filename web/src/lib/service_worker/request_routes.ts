// Which strategy answers a request.
import { isVendorPath } from './precache';

export type RequestRoute = 'engine' | 'vendor' | 'navigation' | 'manifest-or-icon' | 'cache-first';

export function isManifestOrIcon(pathname: string): boolean {
  return (
    pathname.endsWith('manifest.json') ||
    pathname.endsWith('.webmanifest') ||
    pathname.includes('/assets/logo/') ||
    pathname.endsWith('favicon.ico') ||
    pathname.endsWith('favicon.svg')
  );
}

interface RequestFacts {
  method: string;
  cache: RequestCache;
  mode: RequestMode;
  url: string;
}

export function routeRequest(request: RequestFacts, workerOrigin: string): RequestRoute {
  if (request.method !== 'GET') return 'engine';
  if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return 'engine';
  const url = new URL(request.url);
  if (url.origin !== workerOrigin) return 'engine';
  if (isVendorPath(url.pathname)) return 'vendor';
  if (request.mode === 'navigate') return 'navigation';
  if (isManifestOrIcon(url.pathname)) return 'manifest-or-icon';
  return 'cache-first';
}
