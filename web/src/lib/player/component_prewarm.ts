// Gets the playback component's engine ready in an idle moment once the library holds a medium of a
// legacy container, which always plays in the component: otherwise the first such start pays, after
// the click, for the element's script, fetching and compiling the engine module and its first calls
// (1.0-1.8 s of it in the desktop host). Once per page; a failure only means the first start does
// that work itself, as before.
import { extensionOf } from '$lib/library/media_kinds';
import { LEGACY_CONTAINER_EXTENSIONS } from '$lib/media/media_extensions';
import { runWhenIdle } from '$lib/platform/idle_task';
import { loadVexiScript } from '$lib/probes/script_loaders';

/** Longest wait for an idle moment before the engine is prepared. */
const PREWARM_IDLE_TIMEOUT_MS = 3_000;

/** True when one of the media is of a container only the component plays. */
export function holdsComponentMedium(media: readonly { name: string }[]): boolean {
  return media.some((entry) => LEGACY_CONTAINER_EXTENSIONS.has(extensionOf(entry.name)));
}

/** The part of the component script's global namespace the page uses here. */
interface ComponentNamespace {
  prepareEngine?(wasmUrl: string): Promise<unknown>;
}

export interface PrewarmEnvironment {
  loadScript(): Promise<void>;
  namespace(): ComponentNamespace | undefined;
  whenIdle(run: () => void): void;
  warn(message: string, error: unknown): void;
}

const browserEnvironment: PrewarmEnvironment = {
  loadScript: loadVexiScript,
  namespace: () => (globalThis as { Vexi?: ComponentNamespace }).Vexi,
  whenIdle: (run) => runWhenIdle(run, 0, PREWARM_IDLE_TIMEOUT_MS),
  warn: (message, error) => console.warn(message, error)
};

export interface ComponentPrewarm {
  /** Looks at the library's media; answers whether this call started the preparation. */
  consider(media: readonly { name: string }[]): boolean;
}

export function createComponentPrewarm(wasmUrl: string, environment: PrewarmEnvironment = browserEnvironment): ComponentPrewarm {
  let started = false;
  const prepare = async () => {
    try {
      await environment.loadScript();
      await environment.namespace()?.prepareEngine?.(wasmUrl);
    } catch (error) {
      environment.warn('[Tavelo Player] Preparing the playback component failed:', error);
    }
  };
  return {
    consider(media) {
      if (started || !holdsComponentMedium(media)) return false;
      started = true;
      environment.whenIdle(() => void prepare());
      return true;
    }
  };
}
