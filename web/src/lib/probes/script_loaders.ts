// The page's one on-demand script loader, and the playback component's script through it (needed
// before the first medium plays in the component tier; the libass renderer's script is loaded by
// subtitles/octopus_script the same way). One load at a time; a failed load is forgotten, its
// element removed, so the next call tries again.
import { assetBase } from '$lib/store/environment';

export const VEXI_ELEMENT_NAME = 'vexi-player';
export const VEXI_SCRIPT_PATH = '/vendor/vexi-player/element.slim.global.js';

const inBrowser = (): boolean => typeof window !== 'undefined' && typeof document !== 'undefined';

/** The text of a script's error event: its message when it carries one, else what failed to load. */
function eventText(event: Event | string, src: string): string {
  if (typeof event === 'string') return event;
  const message = (event as ErrorEvent).message;
  return typeof message === 'string' && message !== '' ? message : `${event.type} loading ${src}`;
}

export interface ScriptLoader {
  load(): Promise<void>;
}

/**
 * A loader of the script at `path` (after the page's asset base). `present` tells that it has
 * already run; `settle` is awaited after its load event; a failure rejects with
 * "Failed to load <label> script: " followed by the event's text.
 */
export function createScriptLoader(
  path: string,
  label: string,
  present: () => boolean,
  settle: () => Promise<unknown> = () => Promise.resolve()
): ScriptLoader {
  let pending: Promise<void> | null = null;
  return {
    load(): Promise<void> {
      if (!inBrowser() || present()) return Promise.resolve();
      if (pending) return pending;
      const src = `${assetBase}${path}`;
      pending = new Promise<void>((resolve, reject) => {
        const script = document.createElement('script');
        script.src = src;
        script.async = true;
        script.onload = () => {
          settle().then(() => resolve(), reject);
        };
        script.onerror = (event) => {
          pending = null;
          script.remove();
          reject(new Error(`Failed to load ${label} script: ${eventText(event, src)}`));
        };
        document.head.appendChild(script);
      });
      return pending;
    }
  };
}

const vexiScript = createScriptLoader(
  VEXI_SCRIPT_PATH,
  VEXI_ELEMENT_NAME,
  () => customElements.get(VEXI_ELEMENT_NAME) !== undefined,
  () => customElements.whenDefined(VEXI_ELEMENT_NAME)
);

/** Resolves once the custom element `vexi-player` is defined; rejects when its script cannot be loaded. */
export function loadVexiScript(): Promise<void> {
  return vexiScript.load();
}
