// The thumbnail worker: key frames decoded and made small away from the page's script thread.
// While a medium plays that thread is busy with playback, and every step that waits on it (a
// decoder's output, the hand-over of a frame) waits behind playback's work. Where the worker has
// WebCodecs the page sends it only the key frame's bytes: the worker's own decoder decodes them and
// the worker makes the picture small, so the page gets back a small bitmap. Otherwise the page
// decodes and hands the frame over to be made small. Converting a full-size frame to RGB and
// scaling it (100-300 ms of the page's time for a 1080p frame on a busy machine) always runs here
// when there is a worker; without one the browser does it on the page. Every frame is closed as
// soon as it is drawn.
import { createLogger } from '../log';
import { messageOf } from '../message_of';
import { YUV_MATRICES, yuvConversion, type YuvConversion } from '../render/frame_planes';
import { averageYuvToRgba, conversionKey } from './yuv_thumbnail';

const log = createLogger('PreviewPipeline');

// I420 and NV12 frames (what the browsers' decoders give) are copied out and averaged with the
// renderer's conversion for their colour; other formats, and YUV of a matrix the renderer has no
// conversion for, are drawn on an offscreen canvas. A frame the page decoded comes with its
// conversion; the worker's own decoder looks its frames' colour up in the table the page sent.
const WORKER_SOURCE = `const averageYuvToRgba = ${averageYuvToRgba.toString()};
const conversionKey = ${conversionKey.toString()};
async function small(frame, width, height, conversion) {
  const format = frame.format;
  if (conversion && (format === 'I420' || format === 'I420A' || format === 'NV12')) {
    const rect = frame.visibleRect;
    const data = new Uint8Array(frame.allocationSize());
    const layout = await frame.copyTo(data);
    const rgba = averageYuvToRgba({ format, data, layout, width: rect.width, height: rect.height, conversion }, width, height);
    if (rgba) return createImageBitmap(new ImageData(rgba, width, height));
  }
  const canvas = new OffscreenCanvas(width, height);
  canvas.getContext('2d').drawImage(frame, 0, 0, width, height);
  return canvas.transferToImageBitmap();
}
let decoder = null;
let conversions = {};
let failure = null;
const outputs = new Map();
// The decoder starts before the browser answers the support check, so that its start-up and the
// check's trip to the browser's media service overlap.
async function configure({ config, table }) {
  if (typeof VideoDecoder !== 'function') return { answer: 'no-webcodecs' };
  const supported = VideoDecoder.isConfigSupported(config).then((support) => support.supported === true, () => false);
  conversions = table;
  if (decoder && decoder.state !== 'closed') decoder.close();
  for (const frame of outputs.values()) frame.close();
  outputs.clear();
  failure = null;
  const made = new VideoDecoder({
    // A decoded picture waits for its key frame's flush; a second one of the same key frame is not wanted.
    output: (frame) => { if (failure || outputs.has(frame.timestamp)) frame.close(); else outputs.set(frame.timestamp, frame); },
    error: (error) => { if (decoder === made) failure = String(error && error.message || error); },
  });
  decoder = made;
  try {
    made.configure(config);
  } catch (error) {
    failure = String(error && error.message || error);
  }
  if (!(await supported) || failure) {
    if (decoder === made) decoder = null;
    if (made.state !== 'closed') made.close();
    return { answer: 'unsupported' };
  }
  return { answer: 'ready' };
}
// A key frame may come before its configuration was answered: without WebCodecs its bytes go back.
async function decode({ data, timestamp, width, height, timeoutMs }) {
  if (typeof VideoDecoder !== 'function') return { answer: 'no-webcodecs', data };
  if (!decoder || failure) throw new Error(failure || 'no decoder');
  decoder.decode(new EncodedVideoChunk({ type: 'key', timestamp, data }));
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('decode timed out after ' + timeoutMs + ' ms')), timeoutMs); });
  try {
    await Promise.race([decoder.flush(), late]);
  } finally {
    clearTimeout(timer);
  }
  if (failure) throw new Error(failure);
  const frame = outputs.get(timestamp);
  outputs.delete(timestamp);
  if (!frame) return { bitmap: null };
  try {
    const color = frame.colorSpace || {};
    const bitmap = await small(frame, width, height, conversions[conversionKey(color.matrix, color.fullRange)] || null);
    return { bitmap };
  } finally {
    frame.close();
  }
}
async function shrink({ frame, width, height, conversion }) {
  try {
    return { bitmap: await small(frame, width, height, conversion) };
  } finally {
    frame.close();
  }
}
// The engine's module for the page: fetched and compiled here, so that neither holds the page's
// thread (a fetch of the 8 MB file alone blocked it for 130-200 ms in Chromium); the page gets
// the compiled module.
async function compile({ url }) {
  try {
    return { module: await WebAssembly.compileStreaming(fetch(url, { credentials: 'same-origin' })) };
  } catch {
    const response = await fetch(url, { credentials: 'same-origin' });
    if (!response.ok) throw new Error('HTTP ' + response.status + ' for ' + url);
    return { module: await WebAssembly.compile(await response.arrayBuffer()) };
  }
}
const jobs = { configure, decode, shrink, compile };
onmessage = async (event) => {
  const { id, job } = event.data;
  try {
    const result = await jobs[job](event.data);
    postMessage({ id, ...result }, result.bitmap ? [result.bitmap] : result.data ? [result.data.buffer] : []);
  } catch (error) {
    postMessage({ id, error: String(error && error.message || error) });
  }
};`;

interface Answer {
  id: number;
  bitmap?: ImageBitmap | null;
  /** A key frame's bytes, given back by a worker without WebCodecs. */
  data?: Uint8Array;
  answer?: 'ready' | 'no-webcodecs' | 'unsupported';
  module?: WebAssembly.Module;
  error?: string;
}

/** How the worker took a decoder configuration. */
export type WorkerDecoderState = 'ready' | 'no-webcodecs' | 'unsupported' | 'no-worker';

/** A key frame's picture from the worker's decoder (null: none came), or its bytes back where the worker has no WebCodecs. */
export type WorkerDecodeResult = { bitmap: ImageBitmap | null } | { noWebCodecs: Uint8Array };

/** The renderer's YUV conversion for the frame, or null where it has none (the frame is then drawn). */
function conversionOf(frame: VideoFrame): YuvConversion | null {
  const format = frame.format;
  if (format !== 'I420' && format !== 'I420A' && format !== 'NV12') return null;
  const height = frame.visibleRect?.height ?? frame.codedHeight;
  return yuvConversion(frame.colorSpace?.matrix, frame.colorSpace?.fullRange, height);
}

/** The renderer's conversions for a stream's pictures of `height` lines, by stated matrix and range. */
function conversionTable(height: number): Record<string, YuvConversion> {
  const table: Record<string, YuvConversion> = {};
  for (const matrix of [null, ...YUV_MATRICES]) {
    for (const fullRange of [false, true]) {
      const conversion = yuvConversion(matrix, fullRange, height);
      if (conversion) table[conversionKey(matrix, fullRange)] = conversion;
    }
  }
  return table;
}

export class ThumbnailWorker {
  private worker: Worker | null = null;
  private workerFailed = false;
  private nextId = 0;
  private readonly waiting = new Map<number, (answer: Answer) => void>();

  /** Starts the worker ahead of the first job. */
  start(): void {
    this.ensureWorker();
  }

  /** Whether the worker runs (it takes jobs). */
  get running(): boolean {
    return this.worker !== null;
  }

  /**
   * Gives the worker a decoder for key frames of this configuration, for pictures of `height`
   * lines; what the worker made of it ('no-webcodecs': decode on the page and `shrink`).
   */
  async configureDecoder(config: VideoDecoderConfig, height: number): Promise<WorkerDecoderState> {
    const answer = await this.ask({ job: 'configure', config, table: conversionTable(height) });
    if (!answer) return 'no-worker';
    if (answer.error) throw new Error(answer.error);
    return answer.answer ?? 'no-worker';
  }

  /**
   * The key frame decoded by the worker's decoder at width x height. It may be sent before the
   * worker answered `configureDecoder`: the worker takes jobs in order. Throws when the decoder
   * failed or took longer than `timeoutMs`.
   */
  async decode(data: Uint8Array, timestamp: number, width: number, height: number, timeoutMs: number): Promise<WorkerDecodeResult> {
    // The bytes move to the worker; a view into a larger buffer is copied out first.
    const bytes = data.byteOffset === 0 && data.byteLength === data.buffer.byteLength ? data : data.slice();
    const answer = await this.ask({ job: 'decode', data: bytes, timestamp, width, height, timeoutMs }, [bytes.buffer]);
    if (!answer) throw new Error('the thumbnail worker is gone');
    if (answer.error) throw new Error(answer.error);
    if (answer.answer === 'no-webcodecs' && answer.data) return { noWebCodecs: answer.data };
    return { bitmap: answer.bitmap ?? null };
  }

  /** The engine module at `url`, fetched and compiled in the worker; throws without a worker or when that fails. */
  async compileModule(url: string): Promise<WebAssembly.Module> {
    const answer = await this.ask({ job: 'compile', url });
    if (!answer?.module) throw new Error(`The thumbnail worker did not compile ${url}: ${answer?.error ?? 'no worker'}`);
    return answer.module;
  }

  /** The frame at width x height, or null when it cannot be drawn; the frame is closed either way. */
  async shrink(frame: VideoFrame, width: number, height: number): Promise<ImageBitmap | null> {
    if (!this.ensureWorker()) return this.shrinkHere(frame, width, height);
    const answer = await this.ask({ job: 'shrink', frame, width, height, conversion: conversionOf(frame) }, [frame as unknown as Transferable]);
    if (!answer) return this.shrinkHere(frame, width, height);
    if (answer.error) log.warn(`Shrinking a thumbnail failed: ${answer.error}`);
    return answer.bitmap ?? null;
  }

  /** Ends the worker and its decoder; jobs still on their way come back without a picture. */
  close(): void {
    this.worker?.terminate();
    this.worker = null;
    this.workerFailed = true;
    for (const resolve of this.waiting.values()) resolve({ id: -1 });
    this.waiting.clear();
  }

  /**
   * The worker's answer: null when there is no worker or the message could not be sent (nothing
   * was transferred), one without a result when the worker was closed meanwhile.
   */
  private async ask(message: Record<string, unknown>, transfer: Transferable[] = []): Promise<Answer | null> {
    const worker = this.ensureWorker();
    if (!worker) return null;
    const id = this.nextId++;
    const answer = new Promise<Answer>((resolve) => this.waiting.set(id, resolve));
    try {
      worker.postMessage({ id, ...message }, transfer);
    } catch (error) {
      this.waiting.delete(id);
      this.giveUpWorker(`Cannot hand a job to the thumbnail worker: ${messageOf(error)}`);
      return null;
    }
    return answer;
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
    log.info(`${reason}; thumbnails are made on the page`);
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
