/** The page's own version, equal to the manifest's and the service worker's. */
export const APP_VERSION = '3.1.1';
/** Local-storage key of the stored version mark (plain text, not JSON). */
export const APP_VERSION_KEY = 'tl_app_version';
