// Opens a medium in the engine, describes its tracks for the decoders, reads
// packets in file order and seeks. One demuxer per loaded medium.
import { createLogger } from '../log';
import { messageOf } from '../message_of';
import { SourceDataAdapter, type MediaSource } from '../source/source_data_adapter';
import { CodecParser } from './codec_parser';
import type { PacketInfo, StreamInfo } from './engine_records';
import { createIsolatedModule, releaseSharedModule, takeSharedModule } from './loader';
import type { VexiModule } from './vexi_module';
import { WasmBindings, type Chapter } from './wasm_bindings';

const log = createLogger('Demuxer');

const SEGMENTED_KEY_PREFIX = 'hls-segments:';
const LOCAL_SCAN_BUDGET_MS = 1_000;
const REMOTE_SCAN_BUDGET_MS = 3_000;
const REMOTE_SCAN_MAX_BYTES = 64 * 1024 * 1024;
const LOCAL_RESCAN_MAX_BYTES = 1_610_612_736;
const METADATA_TAGS = ['artist', 'album', 'album_artist', 'composer', 'date', 'genre'] as const;
const IMAGE_SUBTITLE_CODECS = new Set(['hdmv_pgs_subtitle', 'dvd_subtitle', 'dvb_subtitle']);
const HDR_TRANSFER_WORDS = ['pq', 'hlg', 'smpte2084', 'arib-std-b67'];
const MATRIX_NAMES: Record<string, string> = { bt2020nc: 'bt2020-ncl', bt2020c: 'bt2020-cl' };

interface TrackBase {
  id: number;
  codec: string;
  language?: string;
  label?: string;
  extradata?: Uint8Array;
  duration?: number;
}

export interface VideoTrack extends TrackBase {
  type: 'video';
  width: number;
  height: number;
  frameRate: number;
  bitRate: number;
  profile: number;
  level: number;
  rotation: number;
  pixelFormat: string;
  colorRange: string;
  projection?: number;
  isAttachedPic?: boolean;
  colorPrimaries?: string;
  colorTransfer?: string;
  colorSpace?: string;
  /** The colour description the stream itself states (FFmpeg's names), before any presumption. */
  streamColor?: StreamColor;
  isHDR: boolean;
}

export interface StreamColor {
  primaries?: string;
  transfer?: string;
  matrix?: string;
}

export interface AudioTrack extends TrackBase {
  type: 'audio';
  channels: number;
  sampleRate: number;
  bitRate: number;
}

export interface SubtitleTrack extends TrackBase {
  type: 'subtitle';
  subtitleType: 'image' | 'text';
}

export type Track = VideoTrack | AudioTrack | SubtitleTrack;

export interface MediaInfo {
  formatName: string;
  duration: number;
  bitRate: number;
  startTime: number;
  tracks: Track[];
  chapters: Chapter[];
  metadata: Record<string, string>;
}

export interface Packet {
  streamIndex: number;
  keyframe: boolean;
  timestamp: number;
  dts: number;
  duration: number;
  data: Uint8Array;
  isIdr: boolean;
  isRasl: boolean;
  disposable: boolean;
}

/** A colour name the stream states, or undefined for none, "unknown" or "reserved". */
function statedColorName(name: string): string | undefined {
  const lower = name.toLowerCase();
  if (lower === '' || lower === 'unknown' || lower === 'reserved') return undefined;
  return name;
}

function isHdrByName(primaries?: string, transfer?: string): boolean {
  const t = (transfer ?? '').toLowerCase();
  const p = (primaries ?? '').toLowerCase();
  return HDR_TRANSFER_WORDS.some((word) => t.includes(word)) || p.includes('bt2020') || p.includes('rec2020');
}

function commonFields(info: StreamInfo, extradata: Uint8Array | null): TrackBase {
  const base: TrackBase = { id: info.index, codec: info.codecName };
  if (info.language) base.language = info.language;
  if (info.label) base.label = info.label;
  if (extradata) base.extradata = extradata;
  if (info.duration > 0) base.duration = info.duration;
  return base;
}

export function buildVideoTrack(info: StreamInfo, extradata: Uint8Array | null): VideoTrack {
  const track: VideoTrack = {
    ...commonFields(info, extradata),
    type: 'video',
    width: info.width,
    height: info.height,
    frameRate: info.frameRate,
    bitRate: info.bitRate,
    profile: info.profile,
    level: info.level,
    rotation: info.rotation,
    pixelFormat: info.pixelFormat,
    colorRange: info.colorRange,
    isHDR: false,
  };
  if (info.projection !== 0) track.projection = info.projection;
  if (info.isAttachedPic) track.isAttachedPic = true;

  let primaries = statedColorName(info.colorPrimaries);
  let transfer = statedColorName(info.colorTransfer);
  let matrix = statedColorName(info.colorMatrix);
  if (matrix) matrix = MATRIX_NAMES[matrix.toLowerCase()] ?? matrix;
  // Decided from the stream's own names, before any presumption below.
  track.isHDR = isHdrByName(primaries, transfer);
  if (primaries || transfer || matrix) track.streamColor = { primaries, transfer, matrix };

  const uhd = info.width >= 3840 && info.height >= 2160;
  if (!primaries || !transfer || (uhd && (primaries === 'bt709' || transfer === 'bt709'))) {
    const guess = CodecParser.getColorSpaceInfo(info.codecName, extradata, info.width, info.height);
    if (guess) {
      primaries = guess.colorPrimaries || primaries;
      transfer = guess.colorTransfer || transfer;
      matrix = guess.colorSpace || matrix;
      log.info(`Overriding/Filling Color Metadata via Heuristic: ${primaries}/${transfer}`);
    }
  }
  if (primaries) track.colorPrimaries = primaries;
  if (transfer) track.colorTransfer = transfer;
  if (matrix) track.colorSpace = matrix;
  log.info(`Video Track Metadata: codec=${info.codecName}, primaries=${primaries}, transfer=${transfer}, matrix=${matrix}`);
  return track;
}

/** The track for one stream record, or null for streams that are not played (data, attachments). */
export function buildTrack(info: StreamInfo, extradata: Uint8Array | null): Track | null {
  switch (info.type) {
    case 0:
      return buildVideoTrack(info, extradata);
    case 1:
      return {
        ...commonFields(info, extradata),
        type: 'audio',
        channels: info.channels,
        sampleRate: info.sampleRate,
        bitRate: info.bitRate,
      };
    case 2:
      return {
        ...commonFields(info, extradata),
        type: 'subtitle',
        subtitleType: IMAGE_SUBTITLE_CODECS.has(info.codecName.toLowerCase()) ? 'image' : 'text',
      };
    default:
      return null;
  }
}

function packetOf(frame: { info: PacketInfo; data: Uint8Array } | null): Packet | null {
  if (!frame) return null;
  const { info, data } = frame;
  return {
    streamIndex: info.streamIndex,
    keyframe: info.keyframe,
    timestamp: info.pts,
    dts: info.dts,
    duration: info.duration,
    data,
    isIdr: info.isIdr,
    isRasl: info.isRasl,
    disposable: info.disposable,
  };
}

function isLoopbackHost(hostname: string): boolean {
  return hostname === '127.0.0.1' || hostname === 'localhost' || hostname === '[::1]';
}

export class Demuxer {
  /** Whether a source key names bytes on this machine (a file, a blob, a loopback server). */
  static isLocallyBacked(key: string): boolean {
    if (typeof key !== 'string') return false;
    if (key.startsWith('file:') || key.startsWith('blob:')) return true;
    let url: URL;
    try {
      url = new URL(key);
    } catch {
      return false;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return false;
    if (!isLoopbackHost(url.hostname)) return false;
    // A loopback proxy that forwards to a remote address is not local.
    for (const value of url.searchParams.values()) {
      if (/https?:\/\//i.test(value)) return false;
    }
    return true;
  }

  /** The time budget of a later, longer duration scan, or null when it is not worth one. */
  static durationRescanBudgetMs(key: string, size: number): number | null {
    if (typeof key === 'string' && key.startsWith(SEGMENTED_KEY_PREFIX)) return null;
    if (typeof size !== 'number' || !(size > 0)) return null;
    if (Demuxer.isLocallyBacked(key)) {
      if (size > LOCAL_RESCAN_MAX_BYTES) return null;
      return Math.min(120_000, Math.max(10_000, (size / 10_485_760) * 1_000));
    }
    return size > REMOTE_SCAN_MAX_BYTES ? null : 60_000;
  }

  source: MediaSource;
  module: VexiModule | null = null;
  bindings: WasmBindings | null = null;
  tracks: Track[] = [];
  duration = 0;
  readonly wasmBinary?: ArrayBuffer | Uint8Array;
  readonly useNewWasmInstance: boolean;
  _holdsSharedModule = false;
  isOpened = false;
  private closed = false;

  constructor(source: MediaSource, wasmBinary?: ArrayBuffer | Uint8Array | null, isolated = false) {
    this.source = source;
    if (wasmBinary) this.wasmBinary = wasmBinary;
    this.useNewWasmInstance = isolated;
  }

  private async obtainModule(): Promise<VexiModule> {
    const options = this.wasmBinary ? { wasmBinary: this.wasmBinary } : {};
    if (this.useNewWasmInstance) {
      log.info('Using isolated WASM instance');
      return createIsolatedModule(options);
    }
    const sharedModule = await takeSharedModule(options);
    if (sharedModule) {
      this._holdsSharedModule = true;
      return sharedModule;
    }
    log.info('The shared WASM module is in use by another player — opening on an isolated instance');
    return createIsolatedModule(options);
  }

  private checkNotClosed(): void {
    if (this.closed) throw new Error('Demuxer closed while opening');
  }

  async open(): Promise<MediaInfo> {
    if (this.closed || this.isOpened) throw new Error('Demuxer cannot be reopened');
    log.info('Opening media...');
    try {
      this.module = await this.obtainModule();
      this.checkNotClosed();
      const bindings = new WasmBindings(this.module);
      this.bindings = bindings;
      if (!bindings.create()) throw new Error('Failed to create demuxer context');
      bindings.setDataSource(new SourceDataAdapter(this.source));
      const streamCount = await bindings.open();
      this.checkNotClosed();
      log.info(`Opened: ${streamCount} stream(s)`);
      this.isOpened = true;

      this.duration = bindings.getDuration();
      if (!(this.duration > 0)) this.duration = await this.recoverDuration(bindings);
      this.checkNotClosed();
      const startTime = bindings.getStartTime();
      this.tracks = this.buildTracks(bindings, streamCount);
      log.info(`Media info: duration=${this.duration}s, start=${startTime}s, tracks=${this.tracks.length}`);

      const metadata: Record<string, string> = {};
      const title = bindings.getMetadataTitle();
      if (title) metadata.title = title;
      for (const key of METADATA_TAGS) {
        const value = bindings.getMetadataTag(key);
        if (value) metadata[key] = value;
      }
      const chapters = bindings.getChapters();
      if (chapters.length > 0) log.info(`Chapters: ${chapters.length}`);
      return {
        formatName: bindings.getFormatName(),
        duration: this.duration,
        bitRate: 0,
        startTime,
        tracks: this.getTracks(),
        chapters,
        metadata,
      };
    } catch (error) {
      // A failed open gives back its context and the shared instance at once.
      this.close();
      throw error;
    }
  }

  private async recoverDuration(bindings: WasmBindings): Promise<number> {
    const key = this.source.getKey?.() ?? '';
    let budget = LOCAL_SCAN_BUDGET_MS;
    if (!Demuxer.isLocallyBacked(key)) {
      if (key.startsWith(SEGMENTED_KEY_PREFIX)) return 0;
      const size = bindings.fileSize;
      if (!(size > 0)) {
        log.debug('Container reports no duration and the source declares no size; skipping scan');
        return 0;
      }
      if (size > REMOTE_SCAN_MAX_BYTES) {
        log.debug(`Container reports no duration, but ${Math.round(size / 1_048_576)}MB is too much to scan over the network`);
        return 0;
      }
      budget = REMOTE_SCAN_BUDGET_MS;
    }
    log.info('Container reports no duration, scanning packets...');
    const started = Date.now();
    try {
      const found = await bindings.scanDuration(budget);
      const elapsed = Date.now() - started;
      if (found > 0) {
        log.info(`Recovered duration=${found}s by scan (${elapsed}ms)`);
        return found;
      }
      log.warn(`Duration scan found nothing usable (${elapsed}ms)`);
    } catch (error) {
      log.warn(`Duration scan failed: ${messageOf(error)}`);
    }
    return 0;
  }

  private buildTracks(bindings: WasmBindings, streamCount: number): Track[] {
    const tracks: Track[] = [];
    for (let stream = 0; stream < streamCount; stream++) {
      const info = bindings.getStreamInfo(stream);
      if (!info) continue;
      const extradata = info.extradataSize > 0 ? bindings.getExtradata(stream) : null;
      const track = buildTrack(info, extradata);
      if (track) tracks.push(track);
    }
    return tracks;
  }

  getTracks(): Track[] {
    return [...this.tracks];
  }

  getVideoTracks(): VideoTrack[] {
    return this.tracks.filter((t): t is VideoTrack => t.type === 'video');
  }

  getAudioTracks(): AudioTrack[] {
    return this.tracks.filter((t): t is AudioTrack => t.type === 'audio');
  }

  getSubtitleTracks(): SubtitleTrack[] {
    return this.tracks.filter((t): t is SubtitleTrack => t.type === 'subtitle');
  }

  getExtradata(stream: number): Uint8Array | null {
    return this.bindings?.getExtradata(stream) ?? null;
  }

  getDuration(): number {
    return this.duration;
  }

  getBindings(): WasmBindings | null {
    return this.bindings;
  }

  getModule(): VexiModule | null {
    return this.module;
  }

  private openedBindings(): WasmBindings {
    if (!this.isOpened || !this.bindings) throw new Error('Demuxer not opened');
    return this.bindings;
  }

  async seek(seconds: number, flags = 1): Promise<void> {
    await this.openedBindings().seek(seconds, -1, flags);
  }

  /** The next packet in file order (its bytes a copy of its own), or null at the end. */
  async readPacket(): Promise<Packet | null> {
    return packetOf(await this.openedBindings().readFrame());
  }

  /**
   * As `readPacket`, but the bytes are a view over the engine's packet buffer, valid only until
   * the next call into the engine: for a consumer that is done with them by then.
   */
  async readPacketView(): Promise<Packet | null> {
    return packetOf(await this.openedBindings().readFrameWith((view) => view));
  }

  close(): void {
    this.closed = true;
    const module = this.module;
    if (this.bindings) {
      // The shared instance is offered again only once no call of this context can resume in it.
      if (this._holdsSharedModule) this.bindings.onTornDown = () => releaseSharedModule(module ?? undefined);
      this.bindings.destroy();
      this.bindings = null;
    } else if (this._holdsSharedModule) {
      releaseSharedModule(module ?? undefined);
    }
    this._holdsSharedModule = false;
    this.tracks = [];
    this.isOpened = false;
    log.info('Demuxer closed');
  }
}
