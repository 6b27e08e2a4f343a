// Keeps long scans from freezing the page: after every slice of work the scan yields to the
// event loop, and from time to time it shows what it has found so far. The first finds show at
// once; later showings wait long enough that showing the growing list (which the page redraws
// whole) takes at most a fifth of the scan's time.

export interface ScanPacer {
  /**
   * Called after each unit of work; yields (and maybe publishes) when the slice is used up, and
   * answers nothing while it is not (a scan then goes on without a turn of its own).
   */
  step(): Promise<void> | undefined;
}

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

/** Resolves on a fresh task: a message round trip, which no timer clamping slows down. */
export function yieldToEventLoop(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * `publish` shows the finds so far and answers whether there was anything new to show. A
 * showing's cost is taken from its start to the next turn of the event loop, which includes the
 * page's redraw.
 */
export function createScanPacer(
  publish: () => boolean,
  { sliceMs = 12, publishMs = 250, publishShare = 0.2 } = {}
): ScanPacer {
  let sliceStart = now();
  // Several listings of one scan step it at once: the next showing's time is set before the
  // yield, so no other step shows the list again while this one's redraw runs.
  let nextPublish = -Infinity;
  // Steps of the listings in flight share one yield: each of them resuming on a turn of its
  // own would run a whole slice there, and the page's own tasks would wait behind all of them.
  let yielding: Promise<void> | null = null;
  return {
    step() {
      const time = now();
      const shownOnce = nextPublish !== -Infinity;
      if (time - sliceStart < sliceMs && shownOnce) return undefined;
      if (yielding) return yielding;
      const published = time >= nextPublish && publish();
      if (published) nextPublish = Infinity;
      else if (time - sliceStart < sliceMs) return undefined;
      yielding = yieldToEventLoop().then(() => {
        yielding = null;
        sliceStart = now();
        if (published) nextPublish = sliceStart + Math.max(publishMs, (sliceStart - time) / publishShare);
      });
      return yielding;
    }
  };
}

/**
 * Resolves once the page has had the chance to draw what was just written (a task after the
 * next animation frame), or after `limitMs` where no frame comes (a hidden window): work the
 * shown list does not need, like saving it, then waits behind the drawing instead of before it.
 */
export function afterNextFrame(limitMs = 100): Promise<void> {
  if (typeof requestAnimationFrame !== 'function') return yieldToEventLoop();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      setTimeout(resolve, 0);
    });
  });
}

/** Visits every item, yielding to the event loop whenever `sliceMs` of work is used up. */
export async function forEachInSlices<T>(items: T[], visit: (item: T) => void, sliceMs = 12): Promise<void> {
  let sliceStart = now();
  for (const item of items) {
    visit(item);
    if (now() - sliceStart < sliceMs) continue;
    await yieldToEventLoop();
    sliceStart = now();
  }
}
