// Whether this page can hand a shared WebAssembly memory to a worker and see the worker's writes.
// A page that is not cross-origin isolated may still have shared memory where its host grants it
// (the desktop shell does, for its own page); this tries it for real once per page.
import { messageOf } from '../message_of';
import { createLogger } from '../log';

const log = createLogger('FFmpegLoader');
const REPLY_TIMEOUT_MS = 3000;
const WORKER_SOURCE = 'onmessage = (event) => { Atomics.store(new Int32Array(event.data.buffer), 0, 1); postMessage(0); };';

let probe: Promise<boolean> | null = null;

/** True once a worker wrote into a shared memory this page made; tried once, then remembered. */
export function memorySharingWorks(): Promise<boolean> {
  probe ??= tryMemorySharing();
  return probe;
}

async function tryMemorySharing(): Promise<boolean> {
  if (typeof SharedArrayBuffer !== 'function' || typeof Worker !== 'function') return false;
  let worker: Worker | null = null;
  let scriptUrl = '';
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const memory = new WebAssembly.Memory({ initial: 1, maximum: 1, shared: true });
    scriptUrl = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
    const started = new Worker(scriptUrl);
    worker = started;
    await new Promise<void>((resolve, reject) => {
      started.onmessage = () => resolve();
      started.onerror = (event) => reject(new Error(event.message || 'worker failed'));
      started.onmessageerror = () => reject(new Error('the memory did not reach the worker'));
      timer = setTimeout(() => reject(new Error(`no reply within ${REPLY_TIMEOUT_MS} ms`)), REPLY_TIMEOUT_MS);
      started.postMessage(memory);
    });
    return Atomics.load(new Int32Array(memory.buffer), 0) === 1;
  } catch (error) {
    log.debug(`Shared memory is not usable with workers here: ${messageOf(error)}`);
    return false;
  } finally {
    clearTimeout(timer);
    worker?.terminate();
    if (scriptUrl) URL.revokeObjectURL(scriptUrl);
  }
}
