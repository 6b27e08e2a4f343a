// WebCodecs for the key frames of one stream, each decoded alone into a small bitmap: by the
// thumbnail worker's own decoder where the worker has WebCodecs (the page only sends the bytes),
// else by a decoder on the page whose frames the worker makes small.
import { createLogger } from '../log';
import { messageOf } from '../message_of';
import { annexBToAvcC, annexBToHvcC, annexBToLengthPrefixed } from '../video/annexb_conversions';
import { closeCodec } from '../video/close_codec';
import { manualCodecString } from '../video/codec_strings';
import { isAnnexB, nalFamily } from '../video/nal_units';
import { CodecParser } from '../wasm/codec_parser';
import type { StreamInfo } from '../wasm/engine_records';
import type { ThumbnailWorker } from './thumbnail_worker';

const log = createLogger('PreviewPipeline');

/** A browser decode that gives no picture within this time is given up for software. */
const BROWSER_DECODE_TIMEOUT_MS = 2_000;

function withTimeout<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
    promise.then((value) => { clearTimeout(timer); resolve(value); }, (error) => { clearTimeout(timer); reject(error); });
  });
}

/** What the decoder's configuration is made from: the stream's record and its configuration bytes. */
export type KeyframeStream = Pick<StreamInfo, 'index' | 'codecName' | 'width' | 'height' | 'profile' | 'level'>;

/** Whether two descriptions of a stream give the same decoder configuration. */
export function sameKeyframeStream(a: KeyframeStream, aExtradata: Uint8Array | null, b: KeyframeStream, bExtradata: Uint8Array | null): boolean {
  const sameBytes = (aExtradata?.length ?? 0) === (bExtradata?.length ?? 0) && (aExtradata ?? []).every((byte, i) => byte === bExtradata![i]);
  return a.codecName === b.codecName && a.width === b.width && a.height === b.height && a.profile === b.profile && a.level === b.level && sameBytes;
}

/**
 * Configured from the stream's own record as soon as it is known, else at the first key frame;
 * given up at the first failure. Several key frames may be on their way at once; each picture is
 * matched to its key frame by timestamp.
 */
export class BrowserKeyframeDecoder {
  private decoder: VideoDecoder | null = null;
  /** The worker decodes (true) or the page does (false); null until configured. */
  private inWorker: boolean | null = null;
  private configuring: Promise<boolean> | null = null;
  /** A key frame went to the worker before its answer to the configuration. */
  private sentEarly = false;
  private readonly outputs = new Map<number, VideoFrame>();
  private failed = false;
  private annexB = false;

  constructor(private readonly info: KeyframeStream, private readonly extradata: Uint8Array | null, private readonly worker: ThumbnailWorker) {
    if (extradata && !isAnnexB(extradata)) this.configuring = this.configure(null);
  }

  get usable(): boolean {
    return !this.failed;
  }

  /** The key frame's picture at width x height, or null (the caller then decodes in software). */
  async decode(data: Uint8Array, pts: number, width: number, height: number): Promise<ImageBitmap | null> {
    if (this.failed) return null;
    try {
      this.configuring ??= this.configure(data);
      const family = nalFamily(this.info.codecName);
      // The configuration has looked at the key frame (Annex B or not) before its first wait.
      let bytes = this.annexB && (family === 'avc' || family === 'hevc') ? annexBToLengthPrefixed(data, family) : data;
      const timestamp = Math.round(pts * 1_000_000);
      // The first key frame goes to the worker without waiting for its answer to the
      // configuration (a trip through the busy page thread): the worker takes the two in order.
      // The others wait for the answer, so a codec the browser refuses costs one wasted decode.
      if (this.inWorker === null && !this.sentEarly && this.worker.running) {
        this.sentEarly = true;
        const result = await this.worker.decode(bytes, timestamp, width, height, BROWSER_DECODE_TIMEOUT_MS);
        if ('bitmap' in result) return result.bitmap;
        bytes = result.noWebCodecs;
      }
      if (!(await this.configuring)) return null;
      if (this.inWorker) {
        const result = await this.worker.decode(bytes, timestamp, width, height, BROWSER_DECODE_TIMEOUT_MS);
        return 'bitmap' in result ? result.bitmap : null;
      }
      const decoder = this.decoder!;
      decoder.decode(new EncodedVideoChunk({ type: 'key', timestamp, data: bytes }));
      await withTimeout(decoder.flush(), BROWSER_DECODE_TIMEOUT_MS, 'Thumbnail decode');
      const frame = this.outputs.get(timestamp) ?? null;
      this.outputs.delete(timestamp);
      return frame ? await this.worker.shrink(frame, width, height) : null;
    } catch (error) {
      this.fail(`Browser thumbnail decoding failed: ${messageOf(error)}`);
      return null;
    }
  }

  private async configure(keyframe: Uint8Array | null): Promise<boolean> {
    if (typeof VideoDecoder !== 'function') return this.fail('No WebCodecs in this browser');
    const family = nalFamily(this.info.codecName);
    let description: Uint8Array | null = this.extradata && !isAnnexB(this.extradata) ? this.extradata : null;
    // Without a configuration record (MPEG-TS, raw streams) the key frame's own parameter sets make one.
    if (!description && keyframe && (family === 'avc' || family === 'hevc') && isAnnexB(keyframe)) {
      description = family === 'avc' ? annexBToAvcC(keyframe) : annexBToHvcC(keyframe);
      this.annexB = description !== null;
    }
    const codec = CodecParser.getCodecString(this.info.codecName, description, this.info.width, this.info.height)
      ?? manualCodecString({ id: this.info.index, codec: this.info.codecName, width: this.info.width, height: this.info.height,
        profile: this.info.profile, level: this.info.level });
    if (!codec) return this.fail(`No WebCodecs codec string for ${this.info.codecName}`);
    const config: VideoDecoderConfig = { codec, codedWidth: this.info.width, codedHeight: this.info.height, optimizeForLatency: true };
    if (description) config.description = description;
    const unsupported = `The browser does not decode ${codec}; thumbnails in software`;
    const inWorker = await this.worker.configureDecoder(config, this.info.height).catch((error) => {
      log.info(`The thumbnail worker has no decoder (${messageOf(error)}); key frames are decoded on the page`);
      return 'no-webcodecs' as const;
    });
    if (inWorker === 'unsupported') return this.fail(unsupported);
    if (this.failed) return false; // closed meanwhile
    if (inWorker === 'ready') {
      this.inWorker = true;
      return true;
    }
    let supported = false;
    try {
      supported = (await VideoDecoder.isConfigSupported(config)).supported === true;
    } catch {
      supported = false;
    }
    if (!supported) return this.fail(unsupported);
    if (this.failed) return false;
    this.inWorker = false;
    this.decoder = new VideoDecoder({
      output: (frame) => this.keep(frame),
      error: (error) => { this.fail(`Browser thumbnail decoder error: ${messageOf(error)}`); },
    });
    this.decoder.configure(config);
    return true;
  }

  /** A decoded picture waits for its key frame's flush; a second one of the same key frame is not wanted. */
  private keep(frame: VideoFrame): void {
    if (this.failed || this.outputs.has(frame.timestamp)) frame.close();
    else this.outputs.set(frame.timestamp, frame);
  }

  private fail(reason: string): false {
    if (!this.failed) log.info(reason);
    this.failed = true;
    this.close();
    return false;
  }

  /** Ends the page's decoder, if any; the worker's goes with the worker. */
  close(): void {
    this.failed = true;
    for (const frame of this.outputs.values()) frame.close();
    this.outputs.clear();
    const decoder = this.decoder;
    this.decoder = null;
    closeCodec(decoder);
  }
}
