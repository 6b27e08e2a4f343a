// A turn in an idle moment of the page: after the browser has drawn a frame, with time left
// before the next one, so work done then does not push playback's draw past its time.
import { platformScheduler } from './scheduler';

/** How long a turn waits at most for the page to be idle. */
export const IDLE_WAIT_LIMIT_MS = 50;

/**
 * Resolves in the page's next idle moment with the ms that moment has left; at most
 * `IDLE_WAIT_LIMIT_MS` later (then with none left). Where the page has no idle callbacks, after a
 * task turn with `fallbackMs`.
 */
export function idleTurn(fallbackMs = 0): Promise<number> {
  if (typeof requestIdleCallback !== 'function') return platformScheduler.yieldTask().then(() => fallbackMs);
  return new Promise((resolve) => requestIdleCallback((deadline) => resolve(deadline.timeRemaining()), { timeout: IDLE_WAIT_LIMIT_MS }));
}
