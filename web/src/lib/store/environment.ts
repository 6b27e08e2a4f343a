/** True when a window and a document exist; false while the site is rendered ahead of time. */
export const isBrowser: boolean = typeof window !== 'undefined' && typeof document !== 'undefined';

/** Base path put in front of the page's static-file URLs (relative to the page). */
export const assetBase = '.';
