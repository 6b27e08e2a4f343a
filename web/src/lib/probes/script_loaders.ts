// On-demand loader of the playback component's script (needed before the first medium plays in
// the component tier; the libass renderer's loader is subtitles/octopus_script). One load at a
// time; a failed load is forgotten so the next call tries again.
import { assetBase } from '$lib/store/environment';

export const VEXI_ELEMENT_NAME = 'vexi-player';
export const VEXI_SCRIPT_PATH = '/vendor/vexi-player/element.slim.global.js';

let vexiPending: Promise<void> | null = null;

const inBrowser = (): boolean => typeof window !== 'undefined' && typeof document !== 'undefined';

/** The text of a script's error event: its message when it carries one, else what failed to load. */
function eventText(event: Event | string, src: string): string {
  if (typeof event === 'string') return event;
  const message = (event as ErrorEvent).message;
  return typeof message === 'string' && message !== '' ? message : `${event.type} loading ${src}`;
}

function appendScript(src: string, onLoad: () => void, onError: (event: Event | string) => void): void {
  const script = document.createElement('script');
  script.src = src;
  script.async = true;
  script.onload = onLoad;
  script.onerror = onError;
  document.head.appendChild(script);
}

/** Resolves once the custom element `vexi-player` is defined; rejects when its script cannot be loaded. */
export function loadVexiScript(): Promise<void> {
  if (!inBrowser()) return Promise.resolve();
  if (customElements.get(VEXI_ELEMENT_NAME)) return Promise.resolve();
  if (vexiPending) return vexiPending;
  const src = `${assetBase}${VEXI_SCRIPT_PATH}`;
  vexiPending = new Promise<void>((resolve, reject) => {
    appendScript(
      src,
      () => {
        customElements.whenDefined(VEXI_ELEMENT_NAME).then(() => resolve(), reject);
      },
      (event) => {
        vexiPending = null;
        reject(new Error(`Failed to load vexi-player script: ${eventText(event, src)}`));
      }
    );
  });
  return vexiPending;
}
