// Makes a decoded browser frame into a small bitmap away from the page's script thread: the
// conversion of a full-size frame to RGB and its scaling (100-300 ms of the page's time for a 1080p
// frame on a busy machine, long enough to cost the playback frames) run in a worker on an
// offscreen canvas. Where there is no such worker the browser does it on the page. Either way the
// frame is closed as soon as it is drawn.
import { createLogger } from '../log';
import { messageOf } from '../message_of';

const log = createLogger('PreviewPipeline');

const WORKER_SOURCE = `onmessage = (event) => {
  const { id, frame, width, height } = event.data;
  try {
    const canvas = new OffscreenCanvas(width, height);
    canvas.getContext('2d').drawImage(frame, 0, 0, width, height);
    const bitmap = canvas.transferToImageBitmap();
    postMessage({ id, bitmap }, [bitmap]);
  } catch (error) {
    postMessage({ id, error: String(error && error.message || error) });
  } finally {
    frame.close();
  }
};`;

interface Answer {
  id: number;
  bitmap?: ImageBitmap;
  error?: string;
}

export class FrameShrinker {
  private worker: Worker | null = null;
  private workerFailed = false;
  private nextId = 0;
  private readonly waiting = new Map<number, (answer: Answer) => void>();

  /** Starts the worker ahead of the first frame. */
  start(): void {
    this.ensureWorker();
  }

  /** The frame at width x height, or null when it cannot be drawn; the frame is closed either way. */
  async shrink(frame: VideoFrame, width: number, height: number): Promise<ImageBitmap | null> {
    const worker = this.ensureWorker();
    if (!worker) return this.shrinkHere(frame, width, height);
    const id = this.nextId++;
    const answer = new Promise<Answer>((resolve) => this.waiting.set(id, resolve));
    try {
      worker.postMessage({ id, frame, width, height }, [frame as unknown as Transferable]);
    } catch (error) {
      this.waiting.delete(id);
      this.giveUpWorker(`Cannot hand a frame to the thumbnail worker: ${messageOf(error)}`);
      return this.shrinkHere(frame, width, height);
    }
    const { bitmap, error } = await answer;
    if (error) log.warn(`Shrinking a thumbnail failed: ${error}`);
    return bitmap ?? null;
  }

  /** Ends the worker; shrinks still on their way come back without a picture. */
  close(): void {
    this.worker?.terminate();
    this.worker = null;
    this.workerFailed = true;
    for (const resolve of this.waiting.values()) resolve({ id: -1 });
    this.waiting.clear();
  }

  private ensureWorker(): Worker | null {
    if (this.worker || this.workerFailed) return this.worker;
    if (typeof Worker !== 'function' || typeof OffscreenCanvas !== 'function') {
      this.workerFailed = true;
      return null;
    }
    try {
      const url = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
      const worker = new Worker(url);
      URL.revokeObjectURL(url);
      worker.onmessage = (event: MessageEvent<Answer>) => {
        const resolve = this.waiting.get(event.data.id);
        this.waiting.delete(event.data.id);
        resolve?.(event.data);
      };
      worker.onerror = () => this.giveUpWorker('The thumbnail worker failed');
      this.worker = worker;
    } catch (error) {
      this.giveUpWorker(`No thumbnail worker: ${messageOf(error)}`);
    }
    return this.worker;
  }

  private giveUpWorker(reason: string): void {
    log.info(`${reason}; thumbnails are made small on the page`);
    this.close();
  }

  private async shrinkHere(frame: VideoFrame, width: number, height: number): Promise<ImageBitmap | null> {
    try {
      return await createImageBitmap(frame, { resizeWidth: width, resizeHeight: height, resizeQuality: 'medium' });
    } catch (error) {
      log.warn(`Shrinking a thumbnail failed: ${messageOf(error)}`);
      return null;
    } finally {
      frame.close();
    }
  }
}
