// A discrete-time stand-in for the engine under the playback controller: a
// demuxer over a generated packet list, decoders with a decode delay, an audio
// output whose clock advances while it holds sound, and a renderer presenting
// frames against the controller's clock. Everything runs on vitest's fake
// timers, so a minute of playback takes milliseconds and every run is the same.
import { vi } from 'vitest';
import type { PcmBlock } from '../audio/pcm_block';
import type {
  AudioDecoderPort, AudioOutputPort, DecodedFrame, DemuxerPort, EngineFactories, RendererPort, VideoDecoderPort,
} from '../controller/engine_ports';
import type { Scheduler } from '../controller/scheduler';
import { VexiPlayer } from '../controller/vexi_player';
import { LogLevel, setLogLevel } from '../log';
import type { SubtitleCue, TextCue } from '../subtitles/subtitle_cue';
import { SubtitleOverlay } from '../subtitles/subtitle_overlay';
import type { MediaInfo, Packet, Track } from '../wasm/demuxer';

export interface MediaPlan {
  duration: number;
  /** The container states no duration; a background scan finds `duration`. */
  durationUnknown?: boolean;
  startTime?: number;
  video?: {
    fps: number;
    /** Seconds between keyframes. */
    keyframeEvery: number;
    /** Keyframes are IDR frames (else CRA frames, not IDR). */
    idr?: boolean;
    /** Every second picture after a keyframe is one no other picture refers to (disposable). */
    disposableEveryOther?: boolean;
    width?: number;
    height?: number;
    /** [from, to) seconds without video packets. */
    gaps?: Array<[number, number]>;
    /** Where the video packets stop (default: the duration). */
    endsAt?: number;
    trackDuration?: number;
    /** The engine's spherical projection (0 = none). */
    projection?: number;
  };
  audio?: {
    /** Seconds per packet. */
    packetSeconds?: number;
    endsAt?: number;
    codec?: string;
    trackDuration?: number;
  };
  /** The medium carries encryption data. */
  encrypted?: boolean;
  /** The seek index points at any picture, not only key frames (a muxer's cues for every cluster). */
  seekIndexIgnoresKeyframes?: boolean;
  /** Every read fails with this message from this packet index on. */
  readFails?: { from: number; message: string };
  /** Further audio tracks (stream ids 2, 3, ...), listed after the first; their packets are not planned. */
  extraAudio?: Array<{ language?: string }>;
  /** Subtitle tracks, after the audio ones; one packet per cue, at its start. */
  subtitles?: PlannedSubtitleTrack[];
}

export interface PlannedSubtitleTrack {
  codec?: string;
  language?: string;
  /** Picture cues (a PGS track) instead of text. */
  image?: boolean;
  cues: Array<{ start: number; end: number; text?: string }>;
}

const VIDEO_ID = 0;
const AUDIO_ID = 1;

/** Stream ids of the subtitle tracks follow the audio tracks. */
export function subtitleStreamId(plan: MediaPlan, index: number): number {
  return 2 + (plan.extraAudio?.length ?? 0) + index;
}

export function planPackets(plan: MediaPlan): Packet[] {
  const start = plan.startTime ?? 0;
  const packets: Packet[] = [];
  const v = plan.video;
  if (v) {
    const step = 1 / v.fps;
    const end = v.endsAt ?? plan.duration;
    const perKey = Math.max(1, Math.round(v.keyframeEvery * v.fps));
    for (let i = 0; i * step < end - 1e-9; i++) {
      const t = i * step;
      if (v.gaps?.some(([from, to]) => t >= from && t < to)) continue;
      const keyframe = i % perKey === 0;
      packets.push({
        streamIndex: VIDEO_ID, keyframe, timestamp: start + t, dts: start + t, duration: step,
        data: new Uint8Array(keyframe ? 4000 : 800), isIdr: keyframe && v.idr !== false, isRasl: false,
        disposable: !!v.disposableEveryOther && (i % perKey) % 2 === 1,
      });
    }
  }
  const a = plan.audio;
  if (a) {
    const step = a.packetSeconds ?? 0.064;
    const end = a.endsAt ?? plan.duration;
    for (let t = 0; t < end - 1e-9; t += step) {
      packets.push({ streamIndex: AUDIO_ID, keyframe: true, timestamp: start + t, dts: start + t, duration: step,
        data: new Uint8Array(300), isIdr: false, isRasl: false, disposable: false });
    }
  }
  (plan.subtitles ?? []).forEach((track, index) => {
    track.cues.forEach((cue, n) => {
      // The packet names its cue by index: the fake engine decodes it from there.
      packets.push({ streamIndex: subtitleStreamId(plan, index), keyframe: true, timestamp: start + cue.start, dts: start + cue.start,
        duration: cue.end - cue.start, data: new Uint8Array([n]), isIdr: false, isRasl: false, disposable: false });
    });
  });
  // Interleaved by decode time, audio first at equal times (as muxers write it).
  return packets.sort((x, y) => x.dts - y.dts || y.streamIndex - x.streamIndex);
}

function mediaInfo(plan: MediaPlan): MediaInfo {
  const tracks: Track[] = [];
  if (plan.video) {
    tracks.push({ id: VIDEO_ID, type: 'video', codec: 'h264', width: plan.video.width ?? 1280, height: plan.video.height ?? 720,
      frameRate: plan.video.fps, bitRate: 0, profile: 100, level: 40, rotation: 0, pixelFormat: 'yuv420p', colorRange: 'tv', isHDR: false,
      ...(plan.video.trackDuration ? { duration: plan.video.trackDuration } : {}),
      ...(plan.video.projection ? { projection: plan.video.projection } : {}) });
  }
  if (plan.audio) {
    tracks.push({ id: AUDIO_ID, type: 'audio', codec: plan.audio.codec ?? 'aac', channels: 2, sampleRate: 48_000, bitRate: 0,
      ...(plan.audio.trackDuration ? { duration: plan.audio.trackDuration } : {}) });
  }
  (plan.extraAudio ?? []).forEach((extra, index) => {
    tracks.push({ id: 2 + index, type: 'audio', codec: 'aac', channels: 2, sampleRate: 48_000, bitRate: 0,
      ...(extra.language !== undefined ? { language: extra.language } : {}) });
  });
  (plan.subtitles ?? []).forEach((track, index) => {
    tracks.push({ id: subtitleStreamId(plan, index), type: 'subtitle', codec: track.codec ?? (track.image ? 'hdmv_pgs_subtitle' : 'subrip'),
      subtitleType: track.image ? 'image' : 'text', ...(track.language !== undefined ? { language: track.language } : {}) });
  });
  return { formatName: 'sim', duration: plan.durationUnknown ? 0 : plan.duration, bitRate: 0, startTime: plan.startTime ?? 0, tracks, chapters: [], metadata: {} };
}

/**
 * The engine's subtitle entry points over the planned cues: one decoded subtitle at a time, as
 * the engine holds it. Every call is counted, so a test can show that nothing was asked of it.
 */
export class FakeSubtitleEngine {
  calls: string[] = [];
  /** Codecs the engine build lacks: enabling their decoder answers -2. */
  missingCodecs = new Set<string>();
  private held: { start: number; end: number; text?: string; image?: boolean } | null = null;
  constructor(private readonly plan: MediaPlan, private readonly tracks: () => Track[]) {}

  private planned(stream: number): PlannedSubtitleTrack | undefined {
    return (this.plan.subtitles ?? []).find((_t, index) => subtitleStreamId(this.plan, index) === stream);
  }

  enableDecoder(stream: number): number {
    this.calls.push(`enable ${stream}`);
    const track = this.tracks().find((t) => t.id === stream);
    if (!track || !this.planned(stream)) return -1;
    return this.missingCodecs.has(track.codec) ? -2 : 0;
  }

  decodeSubtitle(stream: number, bytes: Uint8Array, time: number): number {
    this.calls.push(`decode ${stream} ${time.toFixed(2)}`);
    if (this.held) throw new Error('a decoded subtitle was not freed before the next decode');
    const track = this.planned(stream);
    const cue = track?.cues[bytes[0]];
    if (!track || !cue) return -1;
    this.held = { start: time, end: time + (cue.end - cue.start), text: cue.text, image: track.image };
    return 0;
  }

  getSubtitleTimes() { return this.held ? { start: this.held.start, end: this.held.end } : null; }
  getSubtitleText() { return this.held?.text?.trim() || null; }
  getSubtitleImageInfo() { return this.held?.image ? { width: 4, height: 2, x: 958, y: 1000 } : null; }
  getSubtitleImageData() { return this.held?.image ? new Uint8Array(4 * 2 * 4).fill(255) : null; }
  freeSubtitle(): void {
    this.calls.push('free');
    this.held = null;
  }

  /** Every text cue of the stream (the demuxer passes over the whole file for it). */
  prefetchCues(stream: number): Array<{ start: number; end: number; text: string }> | null {
    this.calls.push(`prefetch ${stream}`);
    const track = this.planned(stream);
    if (!track || track.image) return null;
    const start = this.plan.startTime ?? 0;
    return track.cues.filter((c) => c.text).map((c) => ({ start: start + c.start, end: start + c.end, text: c.text! }));
  }
}

export class FakeDemuxer implements DemuxerPort {
  position = 0;
  reads = 0;
  seeks: number[] = [];
  readDelayMs = 1;
  seekDelayMs = 1;
  /** A seek lands on the audio packets this many seconds before the keyframe (interleaved files). */
  landEarlyS = 0;
  prefetchDelayMs = 200;
  /** A read error thrown once at this packet index. */
  failAt = -1;
  /** A read error thrown by every read from this packet index on (damaged data the demuxer cannot pass). */
  failFrom = -1;
  failWith = '';
  readonly subtitleEngine: FakeSubtitleEngine;
  constructor(readonly plan: MediaPlan, readonly packets: Packet[]) {
    this.subtitleEngine = new FakeSubtitleEngine(plan, () => mediaInfo(plan).tracks);
    if (plan.readFails) {
      this.failFrom = plan.readFails.from;
      this.failWith = plan.readFails.message;
    }
  }
  async open(): Promise<MediaInfo> { return mediaInfo(this.plan); }
  /** Like the engine: a second suspending call while one is suspended is refused. */
  private busy = false;
  refused = 0;
  private enter(name: string): void {
    if (this.busy) this.refused++;
    if (this.busy) throw new Error(`Engine call ${name} refused: a call is still suspended in this engine instance`);
    this.busy = true;
  }
  async readPacket(): Promise<Packet | null> {
    this.enter('vexi_read_frame');
    this.reads++;
    try {
      await new Promise((resolve) => setTimeout(resolve, this.readDelayMs));
    } finally {
      this.busy = false;
    }
    if (this.position === this.failAt || (this.failFrom >= 0 && this.position >= this.failFrom)) {
      this.failAt = -1;
      throw new Error(this.failWith);
    }
    return this.packets[this.position++] ?? null;
  }
  /** Seeks to the times it answers true for fail as the engine's do. */
  seekFails: (seconds: number) => boolean = () => false;
  async seek(seconds: number): Promise<void> {
    this.enter('vexi_seek_to');
    this.seeks.push(seconds);
    try {
      await new Promise((resolve) => setTimeout(resolve, this.seekDelayMs));
    } finally {
      this.busy = false;
    }
    if (this.seekFails(seconds)) throw new Error('Seek failed: error -1');
    // Backward to the last video keyframe at or before the target (audio-only: the first packet at it).
    const hasVideo = this.packets.some((p) => p.streamIndex === VIDEO_ID);
    let index = 0;
    for (let i = 0; i < this.packets.length; i++) {
      const p = this.packets[i];
      if (p.timestamp > seconds + 1e-9) break;
      if (hasVideo ? p.streamIndex === VIDEO_ID && (p.keyframe || this.plan.seekIndexIgnoresKeyframes) : true) index = i;
    }
    const keyTime = this.packets[index]?.timestamp ?? 0;
    while (index > 0 && this.packets[index - 1].streamIndex !== VIDEO_ID && this.packets[index - 1].timestamp >= keyTime - this.landEarlyS) index--;
    this.position = index;
  }
  private bindings: unknown = null;
  getBindings() {
    const engine = this.subtitleEngine;
    this.bindings ??= {
      scanDuration: async () => this.plan.duration, setStreamDiscard: () => {},
      isEncrypted: () => this.plan.encrypted ?? false,
      enableDecoder: (stream: number) => engine.enableDecoder(stream),
      decodeSubtitle: (stream: number, bytes: Uint8Array, time: number) => engine.decodeSubtitle(stream, bytes, time),
      getSubtitleTimes: () => engine.getSubtitleTimes(),
      getSubtitleText: () => engine.getSubtitleText(),
      getSubtitleImageInfo: () => engine.getSubtitleImageInfo(),
      getSubtitleImageData: () => engine.getSubtitleImageData(),
      freeSubtitle: () => engine.freeSubtitle(),
      prefetchSubtitleCues: async (stream: number) => {
        // Suspends like the engine, and leaves the demuxer at the end of the file.
        this.enter('vexi_prefetch_subtitle_cues');
        try {
          await new Promise((resolve) => setTimeout(resolve, this.prefetchDelayMs));
        } finally {
          this.busy = false;
        }
        this.position = this.packets.length;
        return engine.prefetchCues(stream);
      },
    };
    return this.bindings as ReturnType<DemuxerPort['getBindings']>;
  }
  getExtradata() { return null; }
  closed = false;
  close(): void { this.closed = true; }
}

let openFrames = 0;
export const openFrameCount = () => openFrames;

function makeFrame(seconds: number): DecodedFrame {
  openFrames++;
  let closed = false;
  return {
    timestamp: Math.round(seconds * 1e6),
    close() {
      if (!closed) openFrames--;
      closed = true;
    },
  };
}

export class FakeVideoDecoder implements VideoDecoderPort {
  decodeDelayMs = 4;
  /** Packets after this media time produce no frame (an undecodable stretch). */
  brokenFrom = Number.POSITIVE_INFINITY;
  pending = 0;
  isWaitingForKeyframe = true;
  keyframeWaitMs = 0;
  isRecentlyRecovering = false;
  lastFrameAt = 0;
  /** Pictures kept back until later packets or the end of the stream come (a decoder's delay). */
  holdBack = 0;
  /** The stream cannot be decoded: configure answers false. */
  refuse = false;
  private held: number[] = [];
  private onFrame: ((frame: DecodedFrame) => void) | null = null;
  private generation = 0;
  decoded = 0;
  constructor(readonly isSoftware: boolean, private readonly now: () => number) {}
  get softwareReason() { return this.isSoftware ? 'forced' : null; }
  get queueSize() { return this.pending; }
  get msSinceLastFrame() { return this.lastFrameAt === 0 ? Number.POSITIVE_INFINITY : this.now() - this.lastFrameAt; }
  setBindings(): void {}
  configure(): boolean { return !this.refuse; }
  decode(_data: Uint8Array, timestamp: number, keyframe: boolean): void {
    if (this.isWaitingForKeyframe && !keyframe) return;
    this.isWaitingForKeyframe = false;
    this.pending++;
    const generation = this.generation;
    // One packet at a time, as a decoder works: each waits for the one before.
    const doneAt = Math.max(this.now(), this.busyUntil) + this.decodeDelayMs;
    this.busyUntil = doneAt;
    setTimeout(() => {
      if (generation !== this.generation) return;
      this.pending--;
      if (timestamp >= this.brokenFrom) return;
      this.held.push(timestamp);
      while (this.held.length > this.holdBack) this.output(this.held.shift()!);
    }, doneAt - this.now());
  }
  private busyUntil = 0;
  private output(timestamp: number): void {
    this.decoded++;
    this.lastFrameAt = this.now();
    this.onFrame?.(makeFrame(timestamp));
  }
  async flush(): Promise<void> {
    await new Promise((resolve) => setTimeout(resolve, this.decodeDelayMs + 1));
    this.generation++;
    this.pending = 0;
    this.held = [];
    this.busyUntil = 0;
    this.isWaitingForKeyframe = true;
  }
  /** Hands out the frames in flight and those held back, as the end-of-stream drain does. */
  async drain(): Promise<void> {
    // As the real decoder: the key-frame gate closes at once, the pictures come out later.
    this.isWaitingForKeyframe = true;
    await new Promise((resolve) => setTimeout(resolve, this.decodeDelayMs + 1));
    for (const timestamp of this.held.splice(0)) this.output(timestamp);
  }
  reset(): void { this.generation++; this.pending = 0; this.held = []; this.busyUntil = 0; this.isWaitingForKeyframe = true; }
  close(): void { this.reset(); }
  setOnFrame(callback: (frame: DecodedFrame) => void): void { this.onFrame = callback; }
  private onError: ((error: unknown) => void) | null = null;
  setOnError(callback: (error: unknown) => void): void { this.onError = callback; }
  /** Reports a decoder failure as the browser's decoder would. */
  fail(error: Error): void { this.onError?.(error); }
}

export class FakeAudioDecoder implements AudioDecoderPort {
  private onPCM: ((block: PcmBlock) => void) | null = null;
  readonly queueSize = 0;
  readonly usesSoftware = true;
  /** The stream cannot be decoded: configure answers false. */
  refuse = false;
  setBindings(): void {}
  configure(): boolean { return !this.refuse; }
  decode(data: Uint8Array, timestamp: number): void {
    const frames = Math.round(0.064 * 48_000);
    this.onPCM?.({ planes: [], numberOfFrames: frames, numberOfChannels: 2, sampleRate: 48_000, timestamp: Math.round(timestamp * 1e6) });
    void data;
  }
  canBatch(): boolean { return false; }
  decodeBatch(): number { return 0; }
  async flush(): Promise<void> {}
  drain(): void {}
  reset(): void {}
  close(): void {}
  setDownmix(): void {}
  setOnPCM(callback: ((block: PcmBlock) => void) | null): void { this.onPCM = callback; }
  setOnError(): void {}
  setOnBroken(): void {}
}

/** Plays the sound it holds: its clock advances at the rate while scheduled audio lasts. */
export class FakeAudioOutput implements AudioOutputPort {
  private ranges: Array<[number, number]> = [];
  private nextPass: Array<[number, number]> = [];
  private position = -1;
  private anchorWall = 0;
  private running = false;
  private suspended = false;
  private ended = false;
  private seam = false;
  private dryAt = 0;
  rate = 1;
  everScheduled = false;
  constructor(private readonly now: () => number) {}

  private advance(): void {
    const now = this.now();
    if (this.running && !this.suspended && this.position >= 0) {
      const end = this.contiguousEnd();
      const next = this.position + ((now - this.anchorWall) / 1000) * this.rate;
      if (next >= end && this.seam && this.nextPass.length > 0) {
        this.ranges = this.nextPass;
        this.nextPass = [];
        this.seam = false;
        this.position = this.ranges[0][0];
      } else {
        if (next >= end && this.dryAt === 0) this.dryAt = now;
        if (next < end) this.dryAt = 0;
        this.position = Math.min(next, end);
      }
    }
    this.anchorWall = now;
    this.ranges = this.ranges.filter(([, e]) => e > this.position - 0.5);
  }

  private contiguousEnd(): number {
    let end = this.position;
    for (const [s, e] of this.ranges) if (s <= end + 0.005 && e > end) end = e;
    return end;
  }

  /** The output cannot be set up (no AudioContext): init answers false. */
  refuseInit = false;
  async init(): Promise<boolean> { return !this.refuseInit; }
  configure(): void {}
  getMaxChannelCount(): number { return 2; }
  setOutputChannelCount(): void {}
  renderPCM(block: PcmBlock): void {
    this.advance();
    const start = block.timestamp / 1e6;
    const range: [number, number] = [start, start + block.numberOfFrames / block.sampleRate];
    if (this.seam && this.ranges.length > 0 && start < this.contiguousEnd() - 0.5) {
      this.nextPass.push(range);
      return;
    }
    if (this.position < 0) this.position = start;
    this.ranges.push(range);
    this.everScheduled = true;
  }
  endOfStream(): void { this.ended = true; }
  isStreamEnded(): boolean { return this.ended; }
  clearEndOfStream(): void { this.ended = false; }
  async play(): Promise<void> { this.advance(); this.running = true; this.suspended = false; }
  pause(): void { this.advance(); this.running = false; }
  suspendForBuffering(): void { this.advance(); this.suspended = true; }
  primeForBuffering(): void { this.suspendForBuffering(); }
  resumeFromBuffering(): void { this.advance(); this.suspended = false; }
  reset(): void { this.ranges = []; this.nextPass = []; this.position = -1; this.seam = false; this.dryAt = 0; }
  destroy(): void { this.reset(); }
  setVolume(): void {}
  mute(): void {}
  async unmute(): Promise<void> {}
  setPlaybackRate(rate: number): void { this.advance(); this.rate = rate; }
  isRebuffering(): boolean { return false; }
  getAudioClock(): number { this.advance(); return this.position; }
  hasHealthyBuffer(): boolean { this.advance(); return this.position >= 0 && this.contiguousEnd() - this.position > 0.05; }
  getBufferedDuration(): number { this.advance(); return this.position < 0 ? 0 : this.contiguousEnd() - this.position; }
  getMaxScheduledMediaTime(): number { return this.ranges.reduce((m, [, e]) => Math.max(m, e), 0); }
  isAudioPlaying(): boolean { return this.running && !this.suspended; }
  isDroppingAudio(): boolean { return false; }
  isBlockedSuspended(): boolean { return false; }
  /** The context resumes asked for, and the last ducking suppression (ms). */
  contextResumes = 0;
  duckSuppressedMs = 0;
  async resumeContext(): Promise<void> { this.contextResumes++; }
  suppressDuckFor(ms: number): void { this.duckSuppressedMs = ms; }
  canCarryRateChange(min = 0.3): boolean { return this.isAudioPlaying() && this.getBufferedDuration() >= min; }
  isUnderrunning(windowMs = 500): boolean { this.advance(); return this.isAudioPlaying() && this.dryAt > 0 && this.now() - this.dryAt < windowMs && !this.ended; }
  expectedStartLead(): number { return 0.05; }
  beginLoopPass(): void { this.seam = true; }
  isLoopSeamPending(): boolean { this.advance(); return this.seam; }
  cancelLoopPass(): void { this.seam = false; this.nextPass = []; }
}

/** Presents queued frames whose time has come on the controller's clock. */
export class FakeRenderer implements RendererPort {
  queue: DecodedFrame[] = [];
  current: DecodedFrame | null = null;
  presented = 0;
  presentedSince = 0;
  looping = false;
  /** Times of presented frames, for checks on what was shown. */
  shown: number[] = [];
  clockSource: () => number = () => 0;
  /** The 360° / 180° view as last set. */
  vr = { on: false, half: false };
  /** Every moment the queue and the screen were both empty while playing, for gap checks. */
  private timer: ReturnType<typeof setInterval> | null = null;
  /** The real overlay logic without an element, on the controller's clock. */
  readonly subtitles = new SubtitleOverlay(null, () => this.clockSource());
  /** Every call the controller made on the overlay, for checks that none was made. */
  subtitleCalls = 0;
  /** The first picture after a clear waits this long in a running presentation loop (a start lead). */
  firstPictureLeadMs = 0;
  private loopStartedAt = 0;
  configure(): void {}
  private present(): void {
    if (!this.looping) return;
    this.subtitles.update();
    if (this.presentedSince === 0 && performance.now() - this.loopStartedAt < this.firstPictureLeadMs) return;
    const t = this.clockSource();
    while (this.queue.length > 0 && this.queue[0].timestamp / 1e6 <= t + 0.001) {
      const frame = this.queue.shift()!;
      this.current?.close();
      this.current = frame;
      this.presented++;
      this.presentedSince++;
      this.shown.push(frame.timestamp / 1e6);
    }
  }
  queueFrame(frame: DecodedFrame): void {
    this.queue.push(frame);
    this.queue.sort((a, b) => a.timestamp - b.timestamp);
  }
  clearQueue(): void {
    for (const frame of this.queue) frame.close();
    this.queue = [];
    this.presentedSince = 0;
  }
  getQueueSize(): number { this.present(); return this.queue.length; }
  getHeadFrameTime(): number { return this.queue.length ? this.queue[0].timestamp / 1e6 : -1; }
  getLastPresentedTime(): number { this.present(); return this.current ? this.current.timestamp / 1e6 : -1; }
  getCurrentTime(): number { return this.getLastPresentedTime(); }
  dropStaleFrames(time: number, tolerance = 0.2): number {
    const before = this.queue.length;
    this.queue = this.queue.filter((f) => {
      const stale = f.timestamp / 1e6 < time - tolerance;
      if (stale) f.close();
      return !stale;
    });
    return before - this.queue.length;
  }
  startPresentationLoop(): void {
    if (!this.looping) this.loopStartedAt = performance.now();
    this.looping = true;
    if (this.timer === null) this.timer = setInterval(() => this.present(), 8);
  }
  showLastQueued(): void {
    const frame = this.queue.pop();
    if (!frame) return;
    this.clearQueue();
    this.current?.close();
    this.current = frame;
    this.presented++;
    this.presentedSince++;
    this.shown.push(frame.timestamp / 1e6);
  }
  stopPresentationLoop(): void {
    this.looping = false;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }
  setAudioTimeProvider(): void {}
  setVR360(on: boolean): void { this.vr.on = on; }
  setVRProjection(half: boolean): void { this.vr.half = half; }
  setSubtitleCues(cues: SubtitleCue[]): void {
    this.subtitleCalls++;
    this.subtitles.setCues(cues);
  }
  clearSubtitles(): void {
    this.subtitleCalls++;
    this.subtitles.clear();
  }
  getAllCues(): TextCue[] { return this.subtitles.textCues(); }
  setSubtitleDelay(seconds: number): void {
    this.subtitleCalls++;
    this.subtitles.setDelay(seconds);
  }
  setPlaybackRate(): void {}
  requestAudioReanchor(): void {}
  presentedSinceClear(): number { return this.presentedSince; }
  getFrameStats() { this.present(); return { presented: this.presented, dropped: 0 }; }
  isDecodeBound(): boolean { return false; }
  isHostContended(): boolean { return false; }
  destroy(): void {
    this.stopPresentationLoop();
    this.clearQueue();
    this.current?.close();
    this.current = null;
  }
}

export interface Simulation {
  player: VexiPlayer;
  demuxer: FakeDemuxer;
  video: FakeVideoDecoder;
  audioDecoder: FakeAudioDecoder;
  audio: FakeAudioOutput;
  renderer: FakeRenderer;
  /** [event, argument, virtual ms] in the order the controller emitted them. */
  events: Array<[string, unknown, number]>;
  logs: string[];
  hidden: boolean;
  /** Hides or shows the page, telling the controller as the document's visibility change does. */
  setHidden(on: boolean): void;
  run(ms: number): Promise<void>;
  /** Advances the virtual clock until the promise settles; its result. */
  settle<T>(promise: Promise<T>, maxMs?: number): Promise<T>;
  runUntil(done: () => boolean, maxMs?: number): Promise<number>;
  eventNames(from?: number): string[];
}

const EVENTS = ['stateChange', 'seeking', 'seeked', 'seekcomplete', 'ended', 'loop', 'error', 'durationChange', 'loadEnd', 'notice'];

export interface SimulatedEngine {
  factories: EngineFactories;
  demuxer: FakeDemuxer;
  video: FakeVideoDecoder;
  audioDecoder: FakeAudioDecoder;
  audio: FakeAudioOutput;
  renderer: FakeRenderer;
  /** The demuxers made so far (one per controller). */
  demuxers: FakeDemuxer[];
}

/** Fake engine parts over one planned medium, on the virtual clock; each controller gets fresh ones. */
export function simulatedEngine(plan: MediaPlan | (() => MediaPlan), options: { hidden?: () => boolean } = {}): SimulatedEngine {
  const now = () => performance.now();
  const planOf = () => (typeof plan === 'function' ? plan() : plan);
  const engine = { demuxers: [] as FakeDemuxer[] } as unknown as SimulatedEngine;
  // Animation frames do not come while the page is hidden, as in a browser.
  const frames = new Map<number, ReturnType<typeof setTimeout>>();
  let lastFrame = 0;
  const scheduler: Scheduler = {
    now,
    requestFrame: (callback) => {
      const id = ++lastFrame;
      const fire = () => {
        if (options.hidden?.()) frames.set(id, setTimeout(fire, 16));
        else {
          frames.delete(id);
          callback();
        }
      };
      frames.set(id, setTimeout(fire, 16));
      return id;
    },
    cancelFrame: (id) => {
      clearTimeout(frames.get(id));
      frames.delete(id);
    },
    // A task turn lets other work in, as a message-channel turn does in the browser.
    yieldTask: () => new Promise((resolve) => setTimeout(resolve, 4)),
    isHidden: () => options.hidden?.() ?? false,
  };
  engine.factories = {
    scheduler,
    createDemuxer: () => {
      const current = planOf();
      engine.demuxer = new FakeDemuxer(current, planPackets(current));
      engine.demuxers.push(engine.demuxer);
      return engine.demuxer;
    },
    createVideoDecoder: (software) => (engine.video = new FakeVideoDecoder(software, now)),
    createAudioDecoder: () => (engine.audioDecoder = new FakeAudioDecoder()),
    createAudioOutput: () => (engine.audio = new FakeAudioOutput(now)),
    createRenderer: () => (engine.renderer = new FakeRenderer()),
  };
  return engine;
}

/** Builds a controller over the fakes; call inside a test with fake timers installed. */
export function simulate(plan: MediaPlan, options: { software?: boolean } = {}): Simulation {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance'] });
  const now = () => performance.now();
  const logs: string[] = [];
  setLogLevel(LogLevel.DEBUG);
  const record = (_tag: string, message: unknown) => logs.push(String(message));
  (globalThis as { __vexilog?: unknown }).__vexilog = { error: record, warn: record, info: record, debug: record };
  const sim = { hidden: false } as Simulation;
  const parts = simulatedEngine(plan, { hidden: () => sim.hidden });
  const engine = parts.factories;
  const file = { size: 4096, name: 'sim.mp4', lastModified: 1, slice: () => ({ arrayBuffer: async () => new ArrayBuffer(4096) }) };
  const player = new VexiPlayer({ source: { type: 'file', file }, decoder: options.software ? 'software' : 'auto', canvas: {}, engine });
  parts.renderer.clockSource = () => player.clock.getTime();
  const events: Array<[string, unknown, number]> = [];
  for (const name of EVENTS) player.on(name, (arg: unknown) => events.push([name, arg, now()]));
  for (const part of ['demuxer', 'video', 'audioDecoder', 'audio', 'renderer'] as const) {
    Object.defineProperty(sim, part, { get: () => parts[part] });
  }
  Object.assign(sim, {
    player, events, logs,
    setHidden(on: boolean) {
      sim.hidden = on;
      (player as unknown as { handleVisibilityChange(): void }).handleVisibilityChange();
    },
    run: (ms: number) => vi.advanceTimersByTimeAsync(ms),
    async runUntil(done: () => boolean, maxMs = 120_000) {
      const started = now();
      while (!done()) {
        if (now() - started > maxMs) throw new Error(`simulation did not get there in ${maxMs} ms (state ${player.getState()})`);
        await vi.advanceTimersByTimeAsync(16);
      }
      return now() - started;
    },
    async settle<T>(promise: Promise<T>, maxMs = 60_000): Promise<T> {
      let done = false;
      const tracked = promise.finally(() => { done = true; });
      tracked.catch(() => {});
      await sim.runUntil(() => done, maxMs);
      return tracked;
    },
    eventNames: (from = 0) => events.slice(from).map(([name, arg]) => (name === 'stateChange' ? `state:${arg}` : name)),
  });
  return sim;
}

export function endSimulation(sim: Simulation): void {
  sim.player.destroy();
  delete (globalThis as { __vexilog?: unknown }).__vexilog;
  setLogLevel(LogLevel.SILENT);
  vi.useRealTimers();
}
