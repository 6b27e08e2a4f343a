import { purgeDisplayCaches } from '$lib/storage/cache_manager';
import { isBrowser } from '$lib/store/environment';
import { APP_VERSION, APP_VERSION_KEY } from './app_version_mark';

export interface VersionCheckResult {
  isNewVersion: boolean;
  previousVersion: string | null;
  currentVersion: string;
}

/** Compares the stored version mark with this page's version; an upgrade purges the display caches. */
export async function checkAppVersion(): Promise<VersionCheckResult> {
  const neutral: VersionCheckResult = { isNewVersion: false, previousVersion: null, currentVersion: APP_VERSION };
  if (!isBrowser) return neutral;
  try {
    const stored = localStorage.getItem(APP_VERSION_KEY);
    if (stored === null) {
      localStorage.setItem(APP_VERSION_KEY, APP_VERSION);
      return neutral;
    }
    if (stored === APP_VERSION) return { ...neutral, previousVersion: stored };
    console.info(
      `[Tavelo Version] Detected version upgrade: ${stored} -> ${APP_VERSION}. Evicting UI display caches...`
    );
    await purgeDisplayCaches();
    localStorage.setItem(APP_VERSION_KEY, APP_VERSION);
    return { isNewVersion: true, previousVersion: stored, currentVersion: APP_VERSION };
  } catch (error) {
    console.warn('[Tavelo Version] Error during version validation:', error);
    return neutral;
  }
}
