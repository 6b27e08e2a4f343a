// The controller's preview pipeline: thumbnails of key frames at any times of the medium, for the
// timeline panel. It opens the file a second time through a secondary source on the controller's
// chunk cache (it waits while playback reads, uses what is cached and reads only the bytes it
// needs where nothing is) and the engine's thumbnail context in an engine instance of its own, so
// it never holds up a playback call.
// Each key frame is decoded alone: by WebCodecs where the browser takes the codec, by the engine's
// software decoder otherwise or when the browser fails, at a small size. Nothing it meets in a
// file throws out of it; a thumbnail it cannot make comes back without a picture.
import { createLogger } from '../log';
import { messageOf } from '../message_of';
import { FileSource, type FileLike } from '../source/file_source';
import type { LRUCache } from '../source/lru_cache';
import { SourceDataAdapter } from '../source/source_data_adapter';
import { ThumbnailBindings, type ThumbnailPacket } from '../wasm/thumbnail_bindings';
import type { StreamInfo } from '../wasm/engine_records';
import type { VexiModule } from '../wasm/vexi_module';
import { BrowserKeyframeDecoder, sameKeyframeStream, type KeyframeStream } from './browser_keyframe_decoder';
import { idleTurn } from './idle_turn';
import { KeyframeReadAhead } from './keyframe_read_ahead';
import type { PlaybackNeed } from './preview_yield';
import { ThumbnailWorker } from './thumbnail_worker';

const log = createLogger('PreviewPipeline');

/** How long the pipeline waits at most, per thumbnail, while playback loads or seeks. */
const SEEK_WAIT_LIMIT_MS = 3_000;
/**
 * How long it waits at most, per thumbnail, while playback plays with little buffered ahead: a
 * few frames' time, so that a playback that cannot get ahead (a decoder at its limit) does not
 * keep the strip empty.
 */
const REFILL_WAIT_LIMIT_MS = 100;
const WAIT_SLEEP_MS = 20;
/**
 * The engine's reads for previews are cut to this size: FFmpeg asks for its whole 512 KiB buffer
 * while a key frame is mostly smaller, and where the cache lacks the bytes each one is read from
 * the file, so a smaller ask reads less. A larger key frame takes several reads.
 */
const PREVIEW_READ_BYTES = 262_144;
/**
 * Thumbnails under way at once: the next key frame is read while the browser still decodes and
 * shrinks the last ones, so a thumbnail costs the slowest of these steps rather than their sum.
 */
const THUMBNAILS_IN_FLIGHT = 3;
/**
 * The key frames of this many next thumbnails are read ahead, at the same time, where the index
 * tells where they lie: one read from the file after the other is the slowest step while the
 * medium plays.
 */
const READ_AHEAD_THUMBNAILS = 4;
/** A key frame is copied out of the engine for the browser's decoder in pieces of this size, each within a slice. */
const PACKET_COPY_BYTES = 262_144;
/** The engine's work for previews runs at most about this long before the page gets a turn. */
const ENGINE_SLICE_MS = 8;
/** A slice is at least this long, should the page never be idle. */
const MIN_ENGINE_SLICE_MS = 2;

/** A thumbnail's picture: a small bitmap of a browser frame (draw it, then close it) or RGBA bytes. */
export type PreviewPicture =
  | { kind: 'bitmap'; bitmap: ImageBitmap; width: number; height: number }
  | { kind: 'rgba'; data: Uint8ClampedArray; width: number; height: number };

export interface PreviewThumbnail {
  slot: number;
  /** The time asked for. */
  time: number;
  /** The key frame's time, null when none was found. */
  keyTime: number | null;
  picture: PreviewPicture | null;
  /** The key frame is the one an earlier slot already shows. */
  sameAsSlot?: number;
}

export interface PreviewMedium {
  duration: number;
  width: number;
  height: number;
  rotation: number;
  codec: string;
}

export interface PreviewPipelineOptions {
  file: FileLike;
  cache: LRUCache;
  /** An engine instance for the thumbnail context alone. */
  createModule(): Promise<VexiModule>;
  playbackNeed?(): PlaybackNeed;
  /** Thumbnails are decoded at this width at most. */
  maxWidth: number;
  /** Off: every thumbnail decoded in software (the default where WebCodecs is missing). */
  browserDecoding?: boolean;
  /**
   * The video stream as playback knows it: the browser's decoder is made ready from it while the
   * engine opens the medium (it is made again should the engine's record differ).
   */
  stream?: { info: KeyframeStream; extradata: Uint8Array | null };
  /** A thumbnail worker started ahead of the pipeline; it takes the worker over and ends it at `stop`. */
  worker?: ThumbnailWorker;
}

/** What the engine's open tells of the video stream. */
interface EngineOpened {
  info: StreamInfo;
  extradata: Uint8Array | null;
  duration: number;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class PreviewPipeline {
  private source: FileSource | null = null;
  private readAhead: KeyframeReadAhead | null = null;
  private bindings: ThumbnailBindings | null = null;
  private browser: BrowserKeyframeDecoder | null = null;
  private readonly worker: ThumbnailWorker;
  private medium: PreviewMedium | null = null;
  /** The engine's open, begun by `openAhead` or `open`. */
  private engineOpen: Promise<EngineOpened | null> | null = null;
  /** The key frame `openAhead` read and the engine still holds, until the first thumbnail takes it. */
  private held: { time: number; packet: Promise<ThumbnailPacket | null> } | null = null;
  private engineTurn: Promise<unknown> = Promise.resolve();
  /** When the engine's work gives the page its next turn. */
  private sliceEnd = 0;
  /** When the current thumbnail's waits for playback began (its time limits count from here; the open does not wait). */
  private waitsFrom = 0;
  private stopped = false;

  constructor(private readonly options: PreviewPipelineOptions) {
    this.worker = options.worker ?? new ThumbnailWorker();
  }

  get isStopped(): boolean {
    return this.stopped;
  }

  /**
   * Opens the medium in the engine now, ahead of `open`, and reads the key frame for `firstTime`
   * (the first thumbnail's), so that `open` then only makes the browser's decoder ready and the
   * first thumbnail only decodes: the open reads the probe, the first seek the index (a Matroska
   * file's cues; the two took about 80 ms of a 2 GB file's while playing). The browser's decoder
   * is not configured ahead: it would hold one, possibly a hardware one, for every playing medium.
   * Settles once that is done, or failed (`open` then answers null).
   */
  async openAhead(firstTime?: number): Promise<void> {
    if (this.stopped) return;
    this.engineOpen ??= this.openEngine(firstTime);
    await this.engineOpen;
  }

  /** Opens the medium for previews; null when it has no video to preview or cannot be opened. */
  async open(): Promise<PreviewMedium | null> {
    if (this.stopped) return null;
    const browserDecoding = this.options.browserDecoding ?? typeof VideoDecoder === 'function';
    const known = this.options.stream;
    // The worker starts, and its decoder is configured, while the engine opens the medium.
    if (browserDecoding) {
      this.worker.start();
      if (known) this.browser = new BrowserKeyframeDecoder(known.info, known.extradata, this.worker);
    }
    this.engineOpen ??= this.openEngine();
    const opened = await this.engineOpen;
    if (!opened || this.stopped) return null;
    const { info, extradata, duration } = opened;
    if (browserDecoding && !(known && sameKeyframeStream(known.info, known.extradata, info, extradata))) {
      this.browser?.close();
      this.browser = new BrowserKeyframeDecoder(info, extradata, this.worker);
    }
    this.medium = { duration, width: info.width, height: info.height, rotation: info.rotation, codec: info.codecName };
    return this.medium;
  }

  /** The engine's thumbnail context opened on a secondary source: the stream's record, or null. */
  private async openEngine(firstTime?: number): Promise<EngineOpened | null> {
    try {
      const source = new FileSource(this.options.file, this.options.cache);
      source.markSecondary();
      source.setExactReads(true);
      this.source = source;
      const readAhead = new KeyframeReadAhead((offset, length) => source.read(offset, length), READ_AHEAD_THUMBNAILS + 2);
      this.readAhead = readAhead;
      const module = await this.options.createModule();
      if (this.stopped) return null;
      const bindings = new ThumbnailBindings(module);
      this.bindings = bindings;
      if (!bindings.create()) return null;
      bindings.setDataSource(new SourceDataAdapter({
        getSize: () => source.getSize(),
        read: async (offset, length) => {
          // A read the cache or a read ahead answers comes back in a microtask, so the engine's
          // work across many reads (a whole open) ran as one task of 80-160 ms while playing and
          // held the picture back: once it has run for a slice it waits for an idle moment of
          // the page. (A turn before every read waits each time, and slowed the strip.)
          if (performance.now() >= this.sliceEnd) await this.idleSlice();
          return (await readAhead.take(offset, length)) ?? source.read(offset, Math.min(length, PREVIEW_READ_BYTES));
        },
      }));
      await bindings.open();
      if (this.stopped) return null;
      const info = bindings.getStreamInfo();
      if (!info) return null;
      const opened = { info, extradata: bindings.getExtradata(), duration: bindings.getDuration() || info.duration };
      if (firstTime !== undefined) {
        // A failed read fails the first thumbnail, not the open.
        this.held = { time: firstTime, packet: bindings.readKeyframe(firstTime) };
        await this.held.packet.catch(() => undefined);
      }
      return opened;
    } catch (error) {
      if (!this.stopped) log.warn(`Previews unavailable: ${messageOf(error)}`);
      return null;
    }
  }

  /**
   * Makes one thumbnail per time, each handed to `onThumbnail` in slot order as soon as it and
   * the ones before it exist (its picture then belongs to the receiver). Up to three are under
   * way at once: while the browser decodes and shrinks a key frame the engine reads the next one.
   * Ends early when stopped.
   */
  async generate(times: readonly number[], onThumbnail: (thumbnail: PreviewThumbnail) => void): Promise<void> {
    const keySlots = new Map<number, number>(); // key frame time -> the first slot that read it
    const pictured = new Set<number>();
    const handOver = (thumbnail: PreviewThumbnail): void => {
      if (this.stopped) {
        if (thumbnail.picture?.kind === 'bitmap') thumbnail.picture.bitmap.close();
        return;
      }
      // A key frame that gave its first slot no picture gives the next one none either.
      if (thumbnail.sameAsSlot !== undefined && !pictured.has(thumbnail.sameAsSlot)) delete thumbnail.sameAsSlot;
      if (thumbnail.picture) pictured.add(thumbnail.slot);
      onThumbnail(thumbnail);
    };
    let handedOver: Promise<void> = Promise.resolve();
    const handed: Array<Promise<void>> = [];
    for (let slot = 0; slot < times.length; slot++) {
      if (slot >= THUMBNAILS_IN_FLIGHT) await handed[slot - THUMBNAILS_IN_FLIGHT];
      if (this.stopped || !this.bindings || !this.medium) break;
      await this.yieldToPlayback();
      if (this.stopped) break;
      const time = times[slot];
      const failed = (error: unknown): PreviewThumbnail => {
        log.warn(`Thumbnail at ${time.toFixed(2)}s failed: ${messageOf(error)}`);
        return { slot, time, keyTime: null, picture: null };
      };
      let thumbnail: Promise<PreviewThumbnail>;
      try {
        const ahead = times.slice(slot + 1, slot + 1 + READ_AHEAD_THUMBNAILS);
        thumbnail = (await this.begin(slot, time, keySlots, ahead)).picture.catch(failed);
      } catch (error) {
        thumbnail = Promise.resolve(failed(error));
      }
      handedOver = handedOver.then(() => thumbnail).then(handOver);
      handed.push(handedOver);
    }
    await handedOver;
  }

  /**
   * Reads the key frame for `time`, starts reading those of the times `ahead`, and starts its
   * picture: the browser's decode goes on after this returns (the engine is free for the next
   * read); a software decode is done here.
   */
  private async begin(slot: number, time: number, keySlots: Map<number, number>, ahead: readonly number[]): Promise<{ picture: Promise<PreviewThumbnail> }> {
    const bindings = this.bindings!;
    return this.onEngine(async () => {
      const held = this.held;
      this.held = null;
      const packet: ThumbnailPacket | null = held?.time === time ? await held.packet : await bindings.readKeyframe(time);
      // After the read: a Matroska file's index is complete once the first seek has loaded it.
      for (const next of ahead) {
        const span = bindings.keyframeSpan(next);
        if (span) this.readAhead?.add(span.offset, span.size);
      }
      if (!packet || this.stopped) return { picture: Promise.resolve({ slot, time, keyTime: null, picture: null }) };
      const keyTime = packet.pts;
      const earlier = keySlots.get(keyTime);
      if (earlier !== undefined) {
        bindings.clearBuffer();
        return { picture: Promise.resolve({ slot, time, keyTime, picture: null, sameAsSlot: earlier }) };
      }
      keySlots.set(keyTime, slot);
      const data = this.browser?.usable ? await this.copyPacket(bindings) : null;
      if (this.stopped) return { picture: Promise.resolve({ slot, time, keyTime, picture: null }) };
      if (!data) {
        const picture = this.softwarePicture();
        bindings.clearBuffer();
        return { picture: Promise.resolve({ slot, time, keyTime, picture }) };
      }
      bindings.clearBuffer();
      const browser = this.browserPicture(data, keyTime).then(async (picture) => picture ?? (this.stopped ? null : await this.softwareAgain(time)));
      return { picture: browser.then((picture) => ({ slot, time, keyTime, picture })) };
    });
  }

  /**
   * The held key frame's bytes copied out of the engine for the browser's decoder, a piece at a
   * time within the engine's slices: copied in one go, after the read that had used up the slice,
   * a 1080p key frame ran the page's task on past it. The engine holds the packet until
   * `clearBuffer`, and no other work runs in the context meanwhile (its work is queued), so the
   * pieces are of one packet. Null without a packet, or when the pipeline stopped meanwhile.
   */
  private async copyPacket(bindings: ThumbnailBindings): Promise<Uint8Array | null> {
    const size = bindings.packetView()?.byteLength ?? 0;
    if (size === 0) return null;
    const copy = new Uint8Array(size);
    for (let at = 0; at < size; at += PACKET_COPY_BYTES) {
      if (performance.now() >= this.sliceEnd) await this.idleSlice();
      // The view is taken again after each wait: the context may have been destroyed meanwhile.
      const view = this.stopped ? null : bindings.packetView();
      if (!view || view.byteLength !== size) return null;
      copy.set(view.subarray(at, at + PACKET_COPY_BYTES), at);
    }
    return copy;
  }

  private async browserPicture(data: Uint8Array, keyTime: number): Promise<PreviewPicture | null> {
    const { width, height } = this.outputSize();
    const bitmap = await this.browser?.decode(data, keyTime, width, height) ?? null;
    return bitmap ? { kind: 'bitmap', bitmap, width, height } : null;
  }

  /** The held key frame decoded by the engine at the thumbnail's size, or null. */
  private softwarePicture(): PreviewPicture | null {
    const rgba = this.bindings?.decodeRGBA(this.outputSize().width, 0) ?? null;
    return rgba ? { kind: 'rgba', data: new Uint8ClampedArray(rgba.data), width: rgba.width, height: rgba.height } : null;
  }

  /** The key frame the browser could not decode, read again and decoded by the engine. */
  private softwareAgain(time: number): Promise<PreviewPicture | null> {
    return this.onEngine(async () => {
      const bindings = this.bindings;
      if (!bindings || !(await bindings.readKeyframe(time)) || this.stopped) return null;
      const picture = this.softwarePicture();
      bindings.clearBuffer();
      return picture;
    });
  }

  /** Runs engine work after the work queued before it: the context holds one key frame at a time. */
  private onEngine<T>(work: () => Promise<T>): Promise<T> {
    const run = this.engineTurn.then(work);
    this.engineTurn = run.catch(() => undefined);
    return run;
  }

  private outputSize(): { width: number; height: number } {
    const medium = this.medium!;
    const width = Math.max(1, Math.min(this.options.maxWidth, medium.width || this.options.maxWidth));
    const height = medium.width > 0 && medium.height > 0 ? Math.max(1, Math.round((width * medium.height) / medium.width)) : Math.round((width * 9) / 16);
    return { width, height };
  }

  /**
   * Waits for an idle moment of the page in which playback does not need it (within the current
   * thumbnail's time limits); the engine's work then runs for what the moment has left, within a
   * slice. Asked at every slice, not only between thumbnails: a key frame's reads and hand-over
   * come in several slices, each a task before one of playback's draws.
   */
  private async idleSlice(): Promise<void> {
    for (;;) {
      const idle = await idleTurn(ENGINE_SLICE_MS);
      const need = this.stopped ? null : this.options.playbackNeed?.() ?? null;
      const limit = need === 'seek' ? SEEK_WAIT_LIMIT_MS : need === 'refill' ? REFILL_WAIT_LIMIT_MS : 0;
      if (performance.now() - this.waitsFrom >= limit) {
        this.sliceEnd = performance.now() + Math.min(ENGINE_SLICE_MS, Math.max(MIN_ENGINE_SLICE_MS, idle));
        return;
      }
      await sleep(WAIT_SLEEP_MS);
    }
  }

  /** Between thumbnails: the next one's waits for playback begin, with a turn in an idle moment. */
  private async yieldToPlayback(): Promise<void> {
    this.waitsFrom = performance.now();
    await this.idleSlice();
  }

  /** Ends the pipeline: its decoders and engine context go (its source stored nothing in the cache). */
  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    this.browser?.close();
    this.browser = null;
    this.worker.close();
    const source = this.source;
    const bindings = this.bindings;
    this.readAhead?.clear();
    this.readAhead = null;
    this.source = null;
    this.bindings = null;
    source?.close();
    bindings?.destroy();
  }
}
