// Keeps long scans from freezing the page: after every slice of work the scan yields to the
// event loop, and at most every `publishMs` it shows what it has found so far.

export interface ScanPacer {
  /** Called after each unit of work; yields (and maybe publishes) when the slice is used up. */
  step(): Promise<void>;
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

export function createScanPacer(publish: () => void, { sliceMs = 12, publishMs = 250 } = {}): ScanPacer {
  let sliceStart = now();
  let lastPublish = -Infinity;
  return {
    async step() {
      const time = now();
      if (time - sliceStart < sliceMs) return;
      if (time - lastPublish >= publishMs) {
        publish();
        lastPublish = now();
      }
      await yieldToEventLoop();
      sliceStart = now();
    }
  };
}
