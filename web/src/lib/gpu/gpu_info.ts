// The page's graphics record and the name rules that classify an adapter.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import { isBrowser } from '$lib/store/environment';

export interface GpuInfo {
  vendor: string;
  renderer: string;
  webgpuAdapter: string | null;
  isRtxCapable: boolean;
  hasBraveShields: boolean;
  isNvidia: boolean;
  isRtx: boolean;
  isShielded: boolean;
  isWindows: boolean;
  isChromium: boolean;
  vsrEligible: boolean;
  summary: string;
}

/** Adapter names a browser reports instead of the real one. */
export const MASKED_GPU_NAMES = [
  'brave',
  'chrome',
  'chromium',
  'google inc.',
  'safari',
  'firefox',
  'edge',
  'opera',
  'unknown'
] as const;

/**
 * Generic texts an engine reports in place of any adapter (WebKit's masked renderer and vendor,
 * its plain WebGL names): they name no hardware, so nothing is claimed from them.
 */
export const GENERIC_GPU_NAMES = ['apple gpu', 'apple inc.', 'webkit webgl', 'webkit'] as const;

export function isGenericGpuName(name: unknown): boolean {
  if (typeof name !== 'string') return false;
  const lower = name.toLowerCase().trim();
  return (GENERIC_GPU_NAMES as readonly string[]).includes(lower);
}

/** The renderer text of the record assumed in the desktop host before the native query answers. */
export const ASSUMED_HOST_RENDERER = 'NVIDIA GeForce RTX (Hardware Direct)';

const RTX_CLASS = /RTX|TITAN|Ada|Ampere|Turing|Blackwell|GTX 16[56]\d/i;
const NVIDIA_NAME = /NVIDIA|0x10de/i;

export function isMaskedGpuName(name: unknown): boolean {
  if (typeof name !== 'string' || name === '') return true;
  const lower = name.toLowerCase().trim();
  return MASKED_GPU_NAMES.some((entry) => lower === entry || lower === `vendor: ${entry}` || lower.startsWith(entry));
}

export function namesNvidia(...texts: string[]): boolean {
  return texts.some((text) => NVIDIA_NAME.test(text));
}

/** RTX class: RTX, TITAN, the Turing-and-later architecture names, and the GTX 165x/166x cards. */
export function namesRtxClass(renderer: string): boolean {
  return RTX_CLASS.test(renderer);
}

/** Whether the page runs on Windows (the desktop host too is told by its engine's user agent). */
function runsOnWindows(): boolean {
  if (!isBrowser) return false;
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  return (
    /windows/i.test(nav.userAgent) || nav.userAgentData?.platform === 'Windows' || /win/i.test(nav.platform ?? '')
  );
}

function runsInChromium(host: boolean): boolean {
  if (!isBrowser) return false;
  if (host) return true;
  return 'chrome' in window || /chrome|edg|opr/i.test(navigator.userAgent);
}

export function defaultGpuInfo(): GpuInfo {
  const host = isBrowser && isDesktopHost();
  const isWindows = runsOnWindows();
  const isChromium = runsInChromium(host);
  const assumedRtx = host && isWindows;
  return {
    vendor: host ? 'NVIDIA' : 'Unknown',
    renderer: host ? ASSUMED_HOST_RENDERER : 'Unknown',
    webgpuAdapter: null,
    isRtxCapable: assumedRtx,
    hasBraveShields: false,
    isNvidia: assumedRtx,
    isRtx: assumedRtx,
    isShielded: false,
    isWindows,
    isChromium,
    vsrEligible: assumedRtx,
    summary: host ? 'NVIDIA GeForce RTX (RTX VSR Supported)' : 'Unknown GPU'
  };
}

/** The one-line description of a classified record. */
export function describeGpu(info: GpuInfo): string {
  if (info.isRtx) return `${info.renderer} (RTX VSR Supported)`;
  if (info.isNvidia) return `${info.renderer} (Non-RTX NVIDIA)`;
  return info.renderer;
}
