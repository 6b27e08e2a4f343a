import { isBrowser } from '$lib/store/environment';

export type PlatformWord = 'windows' | 'mac' | 'web';

/** The user's operating system as far as the download offers care: "windows", "mac" or "web". */
export function detectPlatform(): PlatformWord {
  if (!isBrowser) return 'windows';
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  const userAgent = (nav.userAgent ?? '').toLowerCase();
  const platform = (nav.userAgentData?.platform || nav.platform || '').toLowerCase();
  if (platform.includes('win') || ['windows', 'win32', 'win64', 'wow64'].some((mark) => userAgent.includes(mark))) {
    return 'windows';
  }
  const looksMac = platform.includes('mac') || userAgent.includes('macintosh') || userAgent.includes('mac os x');
  const isAppleMobile = ['iphone', 'ipad', 'ipod'].some((mark) => userAgent.includes(mark));
  if (looksMac && !isAppleMobile) return 'mac';
  return 'web';
}
