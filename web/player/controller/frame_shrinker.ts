// Makes a decoded browser frame into a small bitmap away from the page's script thread: the
// conversion of a full-size frame to RGB and its scaling (100-300 ms of the page's time for a 1080p
// frame on a busy machine, long enough to cost the playback frames) run in a worker. Where there
// is no such worker the browser does it on the page. Either way the frame is closed as soon as it
// is drawn.
import { createLogger } from '../log';
import { messageOf } from '../message_of';
import { averageYuvToRgba } from './yuv_thumbnail';

const log = createLogger('PreviewPipeline');

// I420 and NV12 frames (what the browsers' decoders give) are copied out and averaged on the
// worker's own thread; other formats are drawn on an offscreen canvas.
const WORKER_SOURCE = `const averageYuvToRgba = ${averageYuvToRgba.toString()};
async function small(frame, width, height) {
  const format = frame.format;
  if (format === 'I420' || format === 'I420A' || format === 'NV12') {
    const rect = frame.visibleRect;
    const data = new Uint8Array(frame.allocationSize());
    const layout = await frame.copyTo(data);
    const color = frame.colorSpace || {};
    const rgba = averageYuvToRgba({ format, data, layout, width: rect.width, height: rect.height,
      matrix: color.matrix || null, fullRange: color.fullRange === true }, width, height);
    if (rgba) return createImageBitmap(new ImageData(rgba, width, height));
  }
  const canvas = new OffscreenCanvas(width, height);
  canvas.getContext('2d').drawImage(frame, 0, 0, width, height);
  return canvas.transferToImageBitmap();
}
onmessage = async (event) => {
  const { id, frame, width, height } = event.data;
  try {
    const bitmap = await small(frame, width, height);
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
