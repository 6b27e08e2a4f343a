// Loads the libass renderer's script once; a failed load is forgotten so the next use tries again.
import { assetBase } from '$lib/store/environment';

export const SUBTITLES_OCTOPUS_SCRIPT_PATH = '/vendor/subtitles-octopus/subtitles-octopus.js';

let pending: Promise<void> | null = null;

/** Resolves once the SubtitlesOctopus script has run; rejects when it cannot be loaded. */
export function loadSubtitlesOctopusScript(): Promise<void> {
  if (typeof window === 'undefined' || typeof document === 'undefined') return Promise.resolve();
  if ((window as unknown as { SubtitlesOctopus?: unknown }).SubtitlesOctopus) return Promise.resolve();
  if (pending) return pending;
  const src = `${assetBase}${SUBTITLES_OCTOPUS_SCRIPT_PATH}`;
  pending = new Promise<void>((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.async = true;
    script.onload = () => resolve();
    script.onerror = (event) => {
      pending = null;
      script.remove();
      const text = typeof event === 'string' ? event : (event as ErrorEvent).message || `${event.type} loading ${src}`;
      reject(new Error(`Failed to load SubtitlesOctopus script: ${text}`));
    };
    document.head.appendChild(script);
  });
  return pending;
}
