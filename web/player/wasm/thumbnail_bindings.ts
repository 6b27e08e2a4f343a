// The engine's thumbnail family through one context of its own (`vexi_thumbnail_*`): the medium
// opened a second time for seek previews, its video stream's key frames read at any time and
// decoded alone. Open and the two reads suspend; they go through the same wrapper as the playback
// context's calls, so they are refused while another call is parked in the same instance (the
// preview pipeline gives the thumbnail context an instance of its own).
import { createLogger } from '../log';
import { messageOf } from '../message_of';
import { EngineContextBase } from './engine_context_base';
import { STREAM_INFO_RECORD_SIZE, readStreamInfo, type StreamInfo } from './engine_records';
import { describeOpenError } from './open_errors';
import type { VexiModule } from './vexi_module';

const log = createLogger('ThumbnailBindings');

const TWO_POW_32 = 2 ** 32;
/** `vexi_thumbnail_open`: the medium has no moving video to preview. */
export const THUMBNAIL_NO_VIDEO_STREAM = -20;
/** `vexi_thumbnail_read_*`: no key frame within the engine's read budget. */
export const THUMBNAIL_NO_KEYFRAME = -21;

/** The packet the context holds, as `js_thumbnail_packet_ready` told it. */
export interface ThumbnailPacket {
  size: number;
  pts: number;
  dts: number;
  keyframe: boolean;
}

/** A decoded picture in 8-bit RGBA: a view into module memory, valid until the next engine call. */
export interface ThumbnailPicture {
  width: number;
  height: number;
  data: Uint8Array;
}

export interface ThumbnailPlanes {
  /** FFmpeg pixel format number. */
  format: number;
  width: number;
  height: number;
  /** Views into module memory, valid until the next engine call. */
  planes: Array<{ data: Uint8Array; linesize: number }>;
}

export class ThumbnailBindings extends EngineContextBase {
  thumbPtr = 0;
  videoStream = -1;
  fileSize = 0;
  private told: Omit<ThumbnailPacket, 'keyframe'> | null = null;

  constructor(module: VexiModule) {
    super(module);
  }

  create(): boolean {
    const fault = this.module.vexiFault?.();
    if (fault) {
      log.error(`Cannot create a thumbnail context: the engine instance stopped (${fault})`);
      return false;
    }
    if (this.thumbPtr) return true;
    this.thumbPtr = this.entry('thumbnail_create')() >>> 0;
    if (!this.thumbPtr) log.error('Failed to create the thumbnail context');
    return this.thumbPtr !== 0;
  }

  /** Opens the medium; the video stream's index. Throws "Failed to open media…" like the playback context. */
  async open(): Promise<number> {
    if (!this.thumbPtr) throw new Error('Context not created');
    if (!this.dataSource) throw new Error('Data source not set');
    const size = Number(await this.dataSource.getSize());
    if (!Number.isSafeInteger(size) || size < 0) {
      throw new Error(`Failed to open media: the source reported an invalid size (${size})`);
    }
    if (!this.thumbPtr) throw new Error('Failed to open media: the context was destroyed while opening');
    this.fileSize = size;
    this.lastError = null;
    const thumb = this.thumbPtr;
    const result = await this.suspending('vexi_thumbnail_open', [thumb, size % TWO_POW_32, Math.floor(size / TWO_POW_32)]);
    if (result === THUMBNAIL_NO_VIDEO_STREAM) throw new Error('Failed to open media: no video stream to preview');
    if (result < 0) {
      throw new Error('Failed to open media' + (this.lastError ? `: ${this.lastError}` : describeOpenError(result)));
    }
    this.videoStream = result;
    return result;
  }

  getDuration(): number {
    return this.thumbPtr ? this.entry('thumbnail_get_duration')(this.thumbPtr) : 0;
  }

  getStreamInfo(): StreamInfo | null {
    if (!this.thumbPtr) return null;
    const thumb = this.thumbPtr;
    return this.withAllocation(STREAM_INFO_RECORD_SIZE, (record) =>
      this.entry('thumbnail_get_stream_info')(thumb, record) === 0 ? readStreamInfo(this.heap, record) : null);
  }

  getExtradata(): Uint8Array | null {
    const size = this.getStreamInfo()?.extradataSize ?? 0;
    if (size <= 0) return null;
    const thumb = this.thumbPtr;
    return this.withAllocation(size, (buffer) => {
      const copied = this.entry('thumbnail_get_extradata')(thumb, buffer, size);
      return copied > 0 ? this.heap.slice(buffer, buffer + Math.min(copied, size)) : null;
    });
  }

  /**
   * Holds the key frame at or before `seconds`; null at the end, when none comes within the
   * engine's budget or when the source failed (`lastError` then says why). Never throws for the
   * medium's sake: a preview shows what it can.
   */
  readKeyframe(seconds: number): Promise<ThumbnailPacket | null> {
    if (!Number.isFinite(seconds)) return Promise.resolve(null);
    return this.read('vexi_thumbnail_read_keyframe', [Math.max(0, seconds)]);
  }

  /**
   * Where the index puts the key frame at or before `seconds` (`size` 0 when it does not say),
   * without reading; null without an index entry. `readKeyframe` may land on another one.
   */
  keyframeSpan(seconds: number): { offset: number; size: number } | null {
    if (!this.thumbPtr || !Number.isFinite(seconds) || !this.has('thumbnail_keyframe_span')) return null;
    const thumb = this.thumbPtr;
    return this.withAllocation(16, (span) => {
      if (this.entry('thumbnail_keyframe_span')(thumb, seconds, span) !== 0) return null;
      const view = new DataView(this.heap.buffer, this.heap.byteOffset + span, 16);
      const offset = view.getFloat64(0, true);
      const size = view.getFloat64(8, true);
      return Number.isSafeInteger(offset) && offset >= 0 && Number.isSafeInteger(size) && size >= 0 ? { offset, size } : null;
    });
  }

  /** Holds the video stream's next packet in file order; null as for `readKeyframe`. */
  readNextPacket(): Promise<ThumbnailPacket | null> {
    return this.read('vexi_thumbnail_read_next_packet', []);
  }

  private async read(name: string, args: number[]): Promise<ThumbnailPacket | null> {
    if (!this.thumbPtr) return null;
    const thumb = this.thumbPtr;
    this.told = null;
    this.lastError = null;
    const size = await this.suspending(name, [thumb, ...args]);
    if (size <= 0 || !this.thumbPtr) {
      if (size < 0) log.debug(`${name} answered ${size}${this.lastError ? `: ${this.lastError}` : ''}`);
      return null;
    }
    const told = this.told ?? { size, pts: this.entry('thumbnail_packet_pts')(thumb), dts: Number.NaN };
    return { ...told, keyframe: this.entry('thumbnail_packet_is_key')(thumb) === 1 };
  }

  /** The held packet's bytes (for a browser decoder) as a view into module memory, valid until the next engine call; or null. */
  packetView(): Uint8Array | null {
    if (!this.thumbPtr) return null;
    const ptr = this.entry('thumbnail_packet_data')(this.thumbPtr) >>> 0;
    const size = this.entry('thumbnail_packet_size')(this.thumbPtr);
    if (!ptr || size <= 0 || ptr + size > this.heap.byteLength) return null;
    return this.heap.subarray(ptr, ptr + size);
  }

  /** The held packet decoded in software and scaled to width x height (a side of 0 keeps the aspect ratio). */
  decodeRGBA(width: number, height = 0): ThumbnailPicture | null {
    if (!this.thumbPtr) return null;
    const thumb = this.thumbPtr;
    const ptr = this.entry('thumbnail_decode_rgba')(thumb, Math.max(0, Math.round(width)), Math.max(0, Math.round(height))) >>> 0;
    const size = this.entry('thumbnail_rgba_size')(thumb);
    if (!ptr || size <= 0 || ptr + size > this.heap.byteLength) return null;
    return {
      width: this.entry('thumbnail_rgba_width')(thumb),
      height: this.entry('thumbnail_rgba_height')(thumb),
      data: this.heap.subarray(ptr, ptr + size),
    };
  }

  /** The held packet decoded in software, its planes as they came out of the decoder. */
  decodePlanes(): ThumbnailPlanes | null {
    if (!this.thumbPtr) return null;
    const thumb = this.thumbPtr;
    const format = this.entry('thumbnail_decode_planes')(thumb);
    if (format < 0) return null;
    const width = this.entry('thumbnail_frame_width')(thumb);
    const height = this.entry('thumbnail_frame_height')(thumb);
    const planes: ThumbnailPlanes['planes'] = [];
    for (let i = 0; i < 4; i++) {
      const ptr = this.entry('thumbnail_frame_plane')(thumb, i) >>> 0;
      const linesize = this.entry('thumbnail_frame_linesize')(thumb, i);
      if (!ptr || linesize <= 0) break;
      // Chroma planes may be shorter; the view spans what the luma height bounds.
      const end = Math.min(this.heap.byteLength, ptr + linesize * height);
      planes.push({ data: this.heap.subarray(ptr, end), linesize });
    }
    return { format, width, height, planes };
  }

  /** Gives back the held packet, the decoded picture and the RGBA buffer. */
  clearBuffer(): void {
    if (this.thumbPtr && !this.module.vexiFault?.()) this.entry('thumbnail_clear_buffer')(this.thumbPtr);
  }

  destroy(): void {
    if (this.inFlight > 0) {
      this.teardownPending = true;
      return;
    }
    this.teardown();
  }

  protected override installReadHandlers(): void {
    super.installReadHandlers();
    this.module.onThumbnailPacket = (size, pts, dts) => { this.told = { size, pts, dts }; };
  }

  protected teardown(): void {
    this.teardownPending = false;
    try {
      if (this.thumbPtr && !this.module.vexiFault?.()) this.entry('thumbnail_destroy')(this.thumbPtr);
    } catch (error) {
      log.warn(`Thumbnail context teardown failed: ${messageOf(error)}`);
    }
    this.thumbPtr = 0;
    this.videoStream = -1;
    this.dataSource = null;
    this.removeReadHandlers();
    this.module.onThumbnailPacket = null;
    const done = this.onTornDown;
    this.onTornDown = null;
    done?.();
  }
}
