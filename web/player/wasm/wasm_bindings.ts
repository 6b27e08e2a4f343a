// One engine context of the playback engine and the calls into it. Calls that may suspend (open,
// read frame, seek, duration scan) go through the wrapper of `EngineContextBase`.
import { createLogger, LogLevel } from '../log';
import {
  PACKET_INFO_RECORD_SIZE, STREAM_INFO_RECORD_SIZE, readFixedText, readPacketInfo, readStreamInfo,
  type PacketInfo, type StreamInfo,
} from './engine_records';
import { EngineContextBase } from './engine_context_base';
import { describeOpenError } from './open_errors';
import type { VexiModule } from './vexi_module';
import type { SubtitleImageInfo, TextCue } from '../subtitles/subtitle_cue';

const log = createLogger('Bindings');

export { suspendedCallIn, type EngineDataSource } from './engine_context_base';

export const PACKET_BUFFER_SIZE = 10 * 1024 * 1024;
const FORMAT_NAME_BUFFER = 64;
const TEXT_BUFFER = 256;
const TWO_POW_32 = 2 ** 32;
/** The engine's "try again" answer, also used when a page-side allocation fails. */
export const ENGINE_EAGAIN = -6;
// FFmpeg's pixel format numbers of 8-bit 4:2:0, limited and full range.
const PIX_FMT_YUV420P = 0;
const PIX_FMT_YUVJ420P = 12;
const SUBTITLE_TEXT_BUFFER = 4096;
const PREFETCH_TEXT_BUFFER = 8192;

export interface Chapter {
  title: string;
  start: number;
  end: number;
}

export interface FramePacket {
  info: PacketInfo;
  data: Uint8Array;
}

export interface BatchPacket {
  data: Uint8Array;
  pts: number;
}

/** The engine's (FFmpeg's) log level for a component log level. */
export function engineLogLevelFor(level: LogLevel | number): number {
  switch (level) {
    case LogLevel.SILENT: return -8;
    case LogLevel.ERROR: return 16;
    case LogLevel.WARN: return 24;
    case LogLevel.INFO: return 32;
    case LogLevel.DEBUG: return 48;
    case LogLevel.TRACE: return 56;
    default: return 24;
  }
}

export class WasmBindings extends EngineContextBase {
  static probeBytes = 0;
  static probeAnalyzeMs = 0;
  static readonly liveBindings = new Set<WasmBindings>();
  private static engineLevel: LogLevel = LogLevel.SILENT;

  /** Records a process-wide engine log level and applies it to every live context. */
  static setEngineLogLevel(level: LogLevel): void {
    WasmBindings.engineLevel = level;
    for (const bindings of WasmBindings.liveBindings) bindings.setLogLevelFromVexi(level);
  }

  contextPtr = 0;
  packetBuffer = 0;
  packetBufferSize = 0;
  /** The packet record `readFrame` fills, allocated once with the packet buffer. */
  packetRecord = 0;
  private recordView: DataView | null = null;
  fileSize = 0;

  constructor(module: VexiModule) {
    super(module);
    WasmBindings.liveBindings.add(this);
    this.setLogLevelFromVexi(WasmBindings.engineLevel);
  }

  // ---- context --------------------------------------------------------

  create(): boolean {
    const fault = this.module.vexiFault?.();
    if (fault) {
      log.error(`Cannot create a context: the engine instance stopped (${fault})`);
      return false;
    }
    if (this.contextPtr) {
      if (this.inFlight > 0) {
        log.error('Cannot replace the context while a call is suspended in it');
        return false;
      }
      log.warn('Context already exists, destroying old context');
      this.releaseContext();
    }
    const ctx = this.entry('create')() >>> 0;
    if (!ctx) {
      log.error('Failed to create vexi context');
      return false;
    }
    const buffer = this.alloc(PACKET_BUFFER_SIZE);
    const record = buffer ? this.alloc(PACKET_INFO_RECORD_SIZE) : 0;
    if (!record) {
      if (buffer) this.module._free(buffer);
      this.entry('destroy')(ctx);
      log.error('Failed to create vexi context', 'packet buffer allocation failed');
      return false;
    }
    this.contextPtr = ctx;
    this.packetBuffer = buffer;
    this.packetRecord = record;
    this.packetBufferSize = PACKET_BUFFER_SIZE;
    return true;
  }


  setFileSize(bytes: number): void {
    if (!this.contextPtr) {
      log.warn('Cannot set file size: context not created');
      return;
    }
    const size = Number.isSafeInteger(bytes) && bytes > 0 ? bytes : 0;
    this.entry('set_file_size')(this.contextPtr, size % TWO_POW_32, Math.floor(size / TWO_POW_32));
  }

  setLogLevel(level: number): void {
    this.entry('set_log_level')(level);
  }

  setLogLevelFromVexi(level: LogLevel | number): void {
    this.setLogLevel(engineLogLevelFor(level));
  }

  enableAudioDownmix(on: boolean): void {
    if (!this.contextPtr) return;
    this.entry('enable_audio_downmix')(this.contextPtr, on ? 1 : 0);
  }

  destroy(): void {
    WasmBindings.liveBindings.delete(this);
    if (this.inFlight > 0) {
      this.teardownPending = true;
      log.debug(`Destroy deferred: ${this.inFlight} call(s) still suspended in WASM`);
      return;
    }
    this.teardown();
  }

  private releaseContext(): void {
    // A stopped instance (a trap or an abort) runs no more engine code; its memory goes with it.
    if (this.module.vexiFault?.()) {
      this.packetBuffer = 0;
      this.packetBufferSize = 0;
      this.packetRecord = 0;
      this.contextPtr = 0;
      return;
    }
    if (this.packetBuffer) this.module._free(this.packetBuffer);
    if (this.packetRecord) this.module._free(this.packetRecord);
    this.packetBuffer = 0;
    this.packetRecord = 0;
    this.packetBufferSize = 0;
    if (this.contextPtr) this.entry('destroy')(this.contextPtr);
    this.contextPtr = 0;
  }

  protected teardown(): void {
    this.teardownPending = false;
    this.releaseContext();
    this.dataSource = null;
    this.fileSize = 0;
    this.removeReadHandlers();
    const done = this.onTornDown;
    this.onTornDown = null;
    done?.();
  }

  // ---- demuxing -------------------------------------------------------

  async open(): Promise<number> {
    if (!this.contextPtr) throw new Error('Context not created');
    if (!this.dataSource) throw new Error('Data source not set');
    const size = Number(await this.dataSource.getSize());
    if (!Number.isSafeInteger(size) || size < 0) {
      throw new Error(`Failed to open media: the source reported an invalid size (${size})`);
    }
    if (!this.contextPtr) throw new Error('Failed to open media: the context was destroyed while opening');
    this.fileSize = size;
    this.setFileSize(size);
    if ((WasmBindings.probeBytes > 0 || WasmBindings.probeAnalyzeMs > 0) && this.has('set_probe_limits')) {
      this.entry('set_probe_limits')(this.contextPtr, WasmBindings.probeBytes, WasmBindings.probeAnalyzeMs);
    }
    this.lastError = null;
    const ctx = this.contextPtr;
    const result = await this.suspending('vexi_open', [ctx]);
    if (result < 0) {
      throw new Error('Failed to open media' + (this.lastError ? `: ${this.lastError}` : describeOpenError(result)));
    }
    log.info(`Media opened: ${result} stream(s)`);
    return result;
  }

  getDuration(): number {
    return this.contextPtr ? this.entry('get_duration')(this.contextPtr) : 0;
  }

  getStartTime(): number {
    return this.contextPtr ? this.entry('get_start_time')(this.contextPtr) : 0;
  }

  async scanDuration(budgetMs: number): Promise<number> {
    if (!this.contextPtr) return -1;
    const ctx = this.contextPtr;
    const budget = Number.isFinite(budgetMs) && budgetMs > 0 ? Math.min(Math.round(budgetMs), 0x7fffffff) : 0;
    return this.suspending('vexi_scan_duration', [ctx, budget]);
  }

  /** Whether the medium is encrypted (protection data in a stream or on a packet read so far). */
  isEncrypted(): boolean {
    return !!this.contextPtr && this.has('is_encrypted') && this.entry('is_encrypted')(this.contextPtr) === 1;
  }

  getFormatName(): string {
    if (!this.contextPtr) return 'UNKNOWN';
    const ctx = this.contextPtr;
    const name = this.readText((buffer, size) => this.entry('get_format_name')(ctx, buffer, size), FORMAT_NAME_BUFFER);
    return name || 'UNKNOWN';
  }

  getMetadataTag(key: string): string {
    if (!this.contextPtr) return '';
    const ctx = this.contextPtr;
    const keyBytes = new TextEncoder().encode(key);
    return this.withAllocation(keyBytes.length + 1, (keyPtr) => {
      this.heap.set(keyBytes, keyPtr);
      return this.readText((buffer, size) => this.entry('get_metadata_tag')(ctx, keyPtr, buffer, size), TEXT_BUFFER);
    }) ?? '';
  }

  getMetadataTitle(): string {
    if (!this.contextPtr) return '';
    const ctx = this.contextPtr;
    return this.readText((buffer, size) => this.entry('get_metadata_title')(ctx, buffer, size), TEXT_BUFFER);
  }

  getStreamCount(): number {
    return this.contextPtr ? this.entry('get_stream_count')(this.contextPtr) : 0;
  }

  getStreamInfo(stream: number): StreamInfo | null {
    if (!this.contextPtr) return null;
    const ctx = this.contextPtr;
    return this.withAllocation(STREAM_INFO_RECORD_SIZE, (record) =>
      this.entry('get_stream_info')(ctx, stream, record) === 0 ? readStreamInfo(this.heap, record) : null);
  }

  getExtradata(stream: number): Uint8Array | null {
    const size = this.getStreamInfo(stream)?.extradataSize ?? 0;
    if (size <= 0) return null;
    const ctx = this.contextPtr;
    return this.withAllocation(size, (buffer) => {
      const copied = this.entry('get_extradata')(ctx, stream, buffer, size);
      if (copied <= 0) return null;
      return this.heap.slice(buffer, buffer + Math.min(copied, size));
    });
  }

  getChapters(): Chapter[] {
    if (!this.contextPtr) return [];
    const ctx = this.contextPtr;
    const count = this.entry('get_chapter_count')(ctx);
    const chapters: Chapter[] = [];
    for (let i = 0; i < count; i++) {
      const start = this.entry('get_chapter_start')(ctx, i);
      const end = this.entry('get_chapter_end')(ctx, i);
      const title = this.readText((buffer, size) => this.entry('get_chapter_title')(ctx, i, buffer, size), TEXT_BUFFER);
      chapters.push({ title: title || `Chapter ${i + 1}`, start: Math.max(0, start), end: Math.max(0, end) });
    }
    return chapters;
  }

  async seek(seconds: number, stream = -1, flags = 1): Promise<number> {
    if (!this.contextPtr) return -1;
    if (!Number.isFinite(seconds)) throw new Error(`Seek failed: invalid time ${seconds}`);
    const ctx = this.contextPtr;
    const result = await this.suspending('vexi_seek_to', [ctx, seconds, stream, flags]);
    if (result < 0) throw new Error(`Seek failed: error ${result}`);
    return result;
  }

  /**
   * The next packet in file order, or null at the end of the file. A failed
   * source read is raised like any other error: ending playback silently there
   * would pass a broken file off as a finished one. The bytes are the caller's own copy.
   */
  async readFrame(): Promise<FramePacket | null> {
    return this.readFrameWith((view) => view.slice());
  }

  /**
   * As `readFrame`, but `take` receives the packet as a view over the engine's packet buffer,
   * valid only until the next call into the engine: a consumer that is done with the bytes by
   * then reads them without a copy. `take` runs while the read is still counted in flight, so a
   * deferred teardown never frees the buffer under it.
   */
  readFrameWith<T>(take: (view: Uint8Array, info: PacketInfo) => T): Promise<{ info: PacketInfo; data: T } | null> {
    if (!this.contextPtr) return Promise.resolve(null);
    const record = this.packetRecord;
    const buffer = this.packetBuffer;
    const capacity = this.packetBufferSize;
    this.lastError = null;
    // One crossing per packet: the engine zeroes and fills the record, which is read once here.
    return this.suspending('vexi_read_frame', [this.contextPtr, record, buffer, capacity], (result) => {
      if (result < 0) {
        log.error(`Read frame failed: error ${result}. This might be due to a packet larger than ${capacity} bytes.`);
        throw new Error(`Read frame failed: error ${result}` + (this.lastError ? `: ${this.lastError}` : ''));
      }
      if (result === 0) return null;
      const heap = this.heap;
      const info = readPacketInfo(this.recordViewOver(heap));
      if (info.size < 0 || info.size > capacity) {
        log.warn(`Invalid packet size: ${info.size} (buffer size: ${capacity}), treating as EOF`);
        return null;
      }
      return { info, data: take(heap.subarray(buffer, buffer + info.size), info) };
    });
  }

  /** A view of the packet record, made again only when the memory has grown (a new buffer). */
  private recordViewOver(heap: Uint8Array): DataView {
    const view = this.recordView;
    if (view && view.buffer === heap.buffer && view.byteOffset === heap.byteOffset + this.packetRecord) return view;
    this.recordView = new DataView(heap.buffer, heap.byteOffset + this.packetRecord, PACKET_INFO_RECORD_SIZE);
    return this.recordView;
  }

  setStreamDiscard(stream: number, on: boolean): void {
    if (!this.contextPtr || !this.has('set_stream_discard')) return;
    this.entry('set_stream_discard')(this.contextPtr, stream, on ? 1 : 0);
  }

  // ---- decoding -------------------------------------------------------

  enableDecoder(stream: number, extradata?: Uint8Array | null): number {
    if (!this.contextPtr) return -1;
    const ctx = this.contextPtr;
    if (!extradata || extradata.length === 0) return this.entry('enable_decoder')(ctx, stream, 0, 0);
    return this.withAllocation(extradata.length, (ptr) => {
      this.heap.set(extradata, ptr);
      return this.entry('enable_decoder')(ctx, stream, ptr, extradata.length);
    }) ?? -1;
  }

  sendPacket(stream: number, bytes: Uint8Array, pts: number, dts: number, keyframe: boolean): number {
    if (!this.contextPtr) return -1;
    const ctx = this.contextPtr;
    return this.withAllocation(Math.max(1, bytes.length), (ptr) => {
      this.heap.set(bytes, ptr);
      return this.entry('send_packet')(ctx, stream, ptr, bytes.length, pts, dts, keyframe ? 1 : 0);
    }) ?? ENGINE_EAGAIN;
  }

  /** Ends the stream for its decoder: the frames it still holds come out of receiveFrame. */
  drainDecoder(stream: number): number {
    return this.contextPtr ? this.entry('send_packet')(this.contextPtr, stream, 0, 0, -1, -1, 0) : -1;
  }

  receiveFrame(stream: number): number {
    return this.contextPtr ? this.entry('receive_frame')(this.contextPtr, stream) : -1;
  }

  flushDecoder(stream: number): void {
    if (this.contextPtr) this.entry('flush_decoder')(this.contextPtr, stream);
  }

  setSkipFrame(stream: number, mode: number): void {
    if (this.contextPtr) this.entry('set_skip_frame')(this.contextPtr, stream, mode);
  }

  getFramePts(stream: number): number {
    return this.contextPtr ? this.entry('get_frame_pts')(this.contextPtr, stream) : -1;
  }

  /** Pointer to one channel's float samples of the converted audio frame (0 = none). */
  getFrameData(channel: number): number {
    return this.contextPtr ? this.entry('get_frame_data')(this.contextPtr, channel) >>> 0 : 0;
  }
  getFrameSamples(): number { return this.contextPtr ? this.entry('get_frame_samples')(this.contextPtr) : 0; }
  getFrameChannels(): number { return this.contextPtr ? this.entry('get_frame_channels')(this.contextPtr) : 0; }
  getFrameSampleRate(): number { return this.contextPtr ? this.entry('get_frame_sample_rate')(this.contextPtr) : 0; }

  /** A copy of `count` 32-bit floats at `ptr` in module memory. */
  copyFloatSamples(ptr: number, count: number): Float32Array {
    const heap = this.heap;
    if (!ptr || ptr % 4 !== 0 || count < 0 || ptr + count * 4 > heap.byteLength) {
      throw new Error(`Sample plane out of bounds: pointer ${ptr}, ${count} samples`);
    }
    return new Float32Array(heap.buffer, heap.byteOffset + ptr, count).slice();
  }

  // ---- audio batches --------------------------------------------------

  supportsAudioBatch(): boolean {
    return this.has('decode_audio_batch');
  }

  decodeAudioBatch(stream: number, packets: BatchPacket[]): number {
    if (!this.contextPtr || packets.length === 0 || !this.supportsAudioBatch()) return -1;
    const total = packets.reduce((sum, packet) => sum + packet.data.length, 0);
    const data = this.alloc(Math.max(1, total));
    const sizes = this.alloc(packets.length * 4);
    const times = this.alloc(packets.length * 8);
    try {
      if (!data || !sizes || !times) return ENGINE_EAGAIN;
      const heap = this.heap;
      const view = new DataView(heap.buffer, heap.byteOffset);
      let offset = data;
      packets.forEach((packet, i) => {
        heap.set(packet.data, offset);
        offset += packet.data.length;
        view.setInt32(sizes + i * 4, packet.data.length, true);
        view.setFloat64(times + i * 8, packet.pts, true);
      });
      return this.entry('decode_audio_batch')(this.contextPtr, stream, data, sizes, times, packets.length);
    } finally {
      for (const ptr of [data, sizes, times]) if (ptr) this.module._free(ptr);
    }
  }

  getAudioBatchSamples(): number { return this.contextPtr ? this.entry('audio_batch_samples')(this.contextPtr) : 0; }
  getAudioBatchChannels(): number { return this.contextPtr ? this.entry('audio_batch_channels')(this.contextPtr) : 0; }
  getAudioBatchSampleRate(): number { return this.contextPtr ? this.entry('audio_batch_sample_rate')(this.contextPtr) : 0; }
  getAudioBatchPts(): number { return this.contextPtr ? this.entry('audio_batch_pts')(this.contextPtr) : 0; }
  getAudioBatchPlane(channel: number): number {
    return this.contextPtr ? this.entry('audio_batch_plane')(this.contextPtr, channel) >>> 0 : 0;
  }
  // ---- video frames ---------------------------------------------------

  getFrameWidth(): number { return this.contextPtr ? this.entry('get_frame_width')(this.contextPtr) : 0; }
  getFrameHeight(): number { return this.contextPtr ? this.entry('get_frame_height')(this.contextPtr) : 0; }
  /** FFmpeg pixel format number of the decoded video frame, -1 when none. */
  getFrameFormat(): number { return this.contextPtr ? this.entry('get_frame_format')(this.contextPtr) : -1; }
  getFrameLinesize(plane: number): number {
    return this.contextPtr ? this.entry('get_frame_linesize')(this.contextPtr, plane) : 0;
  }

  /**
   * The decoded video frame's three planes when it is 8-bit 4:2:0 (yuv420p, or yuvj420p with
   * `fullRange`) of an even size: a copy of them packed tightly (Y, then U, then V), with each
   * plane's offset in it and its stride; else null. The copy goes into `into` when that is large
   * enough (the caller's buffer, reused from frame to frame), else into a new buffer.
   */
  getFrameI420(into?: Uint8Array): { data: Uint8Array; layout: { offset: number; stride: number }[]; width: number; height: number; fullRange: boolean } | null {
    const format = this.getFrameFormat();
    if (format !== PIX_FMT_YUV420P && format !== PIX_FMT_YUVJ420P) return null;
    const width = this.getFrameWidth();
    const height = this.getFrameHeight();
    if (!(width > 0 && height > 0) || width % 2 !== 0 || height % 2 !== 0) return null;
    const planes = [0, 1, 2].map((plane) => ({
      ptr: this.getFrameData(plane), stride: this.getFrameLinesize(plane), rows: plane === 0 ? height : height / 2,
    }));
    if (planes.some(({ ptr, stride }, plane) => !ptr || stride < (plane === 0 ? width : width / 2))) return null;
    const end = Math.max(...planes.map(({ ptr, stride, rows }) => ptr + stride * rows));
    const heap = this.heap;
    if (end > heap.byteLength) return null;
    // The planes are packed tightly, one after the other: the decoder's own planes stand apart in
    // module memory with padded rows, and not every engine honours a frame's plane layout.
    const bytes = width * height * 1.5;
    const data = into && into.byteLength >= bytes ? into.subarray(0, bytes) : new Uint8Array(bytes);
    const layout: { offset: number; stride: number }[] = [];
    let offset = 0;
    planes.forEach(({ ptr, stride, rows }, plane) => {
      const rowBytes = plane === 0 ? width : width / 2;
      layout.push({ offset, stride: rowBytes });
      if (stride === rowBytes) {
        data.set(heap.subarray(ptr, ptr + rowBytes * rows), offset);
      } else {
        for (let row = 0; row < rows; row++) data.set(heap.subarray(ptr + row * stride, ptr + row * stride + rowBytes), offset + row * rowBytes);
      }
      offset += rowBytes * rows;
    });
    return { data, width, height, fullRange: format === PIX_FMT_YUVJ420P, layout };
  }

  /**
   * The decoded video frame as 8-bit RGBA at width x height (0 = its own size): a view into
   * module memory, valid only until the next call into the module; null on failure.
   */
  getFrameRGBA(width = 0, height = 0): Uint8Array | null {
    if (!this.contextPtr) return null;
    const ptr = this.entry('get_frame_rgba')(this.contextPtr, width, height) >>> 0;
    const size = this.entry('get_frame_rgba_size')(this.contextPtr);
    if (!ptr || size <= 0) return null;
    const heap = this.heap;
    if (ptr + size > heap.byteLength) return null;
    return heap.subarray(ptr, ptr + size);
  }

  getFrameRGBALinesize(): number {
    return this.contextPtr ? this.entry('get_frame_rgba_linesize')(this.contextPtr) : 0;
  }

  // ---- subtitles ------------------------------------------------------
  // Decoding does not suspend: a caller decodes, reads and frees one subtitle in one
  // synchronous step, so no other decode can replace it in between.

  /** 0 when a subtitle was decoded, -6 when the packet completed none, else an error. */
  decodeSubtitle(stream: number, bytes: Uint8Array, time: number, duration?: number | null): number {
    if (!this.contextPtr) return -1;
    const ctx = this.contextPtr;
    return this.withAllocation(Math.max(1, bytes.length), (ptr) => {
      this.heap.set(bytes, ptr);
      return this.entry('decode_subtitle')(ctx, stream, ptr, bytes.length, time, duration ?? 0);
    }) ?? ENGINE_EAGAIN;
  }

  getSubtitleTimes(): { start: number; end: number } | null {
    if (!this.contextPtr) return null;
    const ctx = this.contextPtr;
    return this.withAllocation(16, (ptr) => {
      if (this.entry('get_subtitle_times')(ctx, ptr, ptr + 8) !== 0) return null;
      const view = new DataView(this.heap.buffer, this.heap.byteOffset + ptr, 16);
      return { start: view.getFloat64(0, true), end: view.getFloat64(8, true) };
    });
  }

  getSubtitleText(): string | null {
    if (!this.contextPtr) return null;
    const ctx = this.contextPtr;
    const text = this.readText((buffer, size) => this.entry('get_subtitle_text')(ctx, buffer, size), SUBTITLE_TEXT_BUFFER).trim();
    return text || null;
  }

  getSubtitleImageInfo(): SubtitleImageInfo | null {
    if (!this.contextPtr) return null;
    const ctx = this.contextPtr;
    return this.withAllocation(16, (ptr) => {
      if (this.entry('get_subtitle_image_info')(ctx, ptr, ptr + 4, ptr + 8, ptr + 12) !== 0) return null;
      const view = new DataView(this.heap.buffer, this.heap.byteOffset + ptr, 16);
      return { width: view.getInt32(0, true), height: view.getInt32(4, true), x: view.getInt32(8, true), y: view.getInt32(12, true) };
    });
  }

  /** width x height x 4 RGBA bytes of the subtitle's picture (a copy), or null. */
  getSubtitleImageData(): Uint8Array | null {
    const info = this.getSubtitleImageInfo();
    if (!info) return null;
    const size = info.width * info.height * 4;
    const ctx = this.contextPtr;
    return this.withAllocation(size, (ptr) => {
      const written = this.entry('get_subtitle_image_data')(ctx, ptr, size);
      return written === size ? this.heap.slice(ptr, ptr + size) : null;
    });
  }

  freeSubtitle(): void {
    if (this.contextPtr) this.entry('free_subtitle')(this.contextPtr);
  }

  /**
   * Every text cue of the stream, read in one pass from the start of the file (suspends; the
   * caller seeks back afterwards). Null when the engine refuses or fails.
   */
  async prefetchSubtitleCues(stream: number): Promise<TextCue[] | null> {
    if (!this.contextPtr) return null;
    const ctx = this.contextPtr;
    const count = await this.suspending('vexi_prefetch_subtitle_cues', [ctx, stream]);
    if (count < 0) {
      log.warn(`prefetchSubtitleCues: failed (${count})`);
      return null;
    }
    if (!this.contextPtr) return null;
    const cues: TextCue[] = [];
    this.withAllocation(16 + PREFETCH_TEXT_BUFFER, (ptr) => {
      const text = ptr + 16;
      for (let i = 0; i < count; i++) {
        const length = this.entry('get_prefetched_cue')(ctx, i, ptr, ptr + 8, text, PREFETCH_TEXT_BUFFER);
        if (length <= 0) continue;
        const view = new DataView(this.heap.buffer, this.heap.byteOffset + ptr, 16);
        const cueText = readFixedText(this.heap, text, Math.min(length, PREFETCH_TEXT_BUFFER)).trim();
        if (cueText) cues.push({ start: view.getFloat64(0, true), end: view.getFloat64(8, true), text: cueText });
      }
    });
    this.entry('clear_prefetched_cues')(ctx);
    return cues;
  }
}
