// The service worker's caches and the list of addresses it stores at install.
import { APP_VERSION } from '$lib/startup/app_version_mark';

export const SHELL_CACHE = `tavelo-shell-v${APP_VERSION}`;
export const VENDOR_CACHE = `tavelo-vendor-v${APP_VERSION}`;

/** A listed path against the base: absolute addresses stay, one leading "/" is dropped. */
export function resolveListed(path: string, base: string): string {
  if (path.startsWith('http://') || path.startsWith('https://')) return path;
  const rest = path.startsWith('/') ? path.slice(1) : path;
  return rest === '' ? `${base}/` : `${base}/${rest}`;
}

/** The playback component, the subtitle renderer and every WebAssembly file: cached on first use only. */
export function isVendorPath(pathname: string): boolean {
  return (
    pathname.endsWith('.wasm') ||
    pathname.includes('/vendor/vexi-player/') ||
    pathname.includes('/vendor/subtitles-octopus/') ||
    pathname.includes('jassub')
  );
}

/** The shell documents, then every listed path that is not a vendor file; first occurrence kept. */
export function precacheList(base: string, ...lists: string[][]): string[] {
  const addresses = ['/', '/index.html', '/404.html'].map((path) => resolveListed(path, base));
  for (const list of lists) {
    for (const path of list) {
      const resolved = resolveListed(path, base);
      if (!isVendorPath(resolved)) addresses.push(resolved);
    }
  }
  return [...new Set(addresses)];
}
