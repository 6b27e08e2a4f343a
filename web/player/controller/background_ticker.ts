// A 16 ms ticker that keeps running while the page is hidden (browsers
// throttle animation frames and window timers there, not dedicated workers).
import { createLogger } from '../log';

const log = createLogger('VexiPlayer');
const TICK_MS = 16;
const WORKER_SOURCE = `let t=null;onmessage=(e)=>{if(e.data==='start'&&t===null)t=setInterval(()=>postMessage(0),${TICK_MS});else if(e.data==='stop'&&t!==null){clearInterval(t);t=null;}};`;

export class BackgroundTicker {
  private worker: Worker | null = null;
  private interval: ReturnType<typeof setInterval> | null = null;
  private running = false;

  constructor(private readonly onTick: () => void) {}

  start(): void {
    if (this.running) return;
    this.running = true;
    if (!this.startWorker()) this.startInterval();
  }

  private startWorker(): boolean {
    if (typeof Worker !== 'function' || typeof Blob !== 'function' || typeof URL.createObjectURL !== 'function') return false;
    try {
      const url = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
      const worker = new Worker(url);
      URL.revokeObjectURL(url);
      worker.onmessage = () => { if (this.running) this.onTick(); };
      worker.onerror = () => {
        log.warn('Background worker failed to load — falling back to setInterval');
        worker.terminate();
        if (this.worker === worker) this.worker = null;
        if (this.running) this.startInterval();
      };
      worker.postMessage('start');
      this.worker = worker;
      return true;
    } catch {
      log.warn('Background worker failed to load — falling back to setInterval');
      return false;
    }
  }

  private startInterval(): void {
    if (this.interval === null) this.interval = setInterval(() => { if (this.running) this.onTick(); }, TICK_MS);
  }

  stop(): void {
    this.running = false;
    this.worker?.postMessage('stop');
    if (this.interval !== null) clearInterval(this.interval);
    this.interval = null;
  }

  destroy(): void {
    this.stop();
    this.worker?.terminate();
    this.worker = null;
  }
}
