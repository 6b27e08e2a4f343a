// The pump's numeric decisions, free of any player state: queue caps, burst
// sizes, stall thresholds and when buffering may end. The pump gathers the
// inputs each step and acts on the answers.

export const PREBUFFER_VIDEO_FRAMES = 2;
export const PREBUFFER_AUDIO_SECONDS = 0.5;
export const PREBUFFER_VIDEO_SEARCH_PACKETS = 120;
export const PREBUFFER_MAX_PACKETS = 400;
export const PREBUFFER_MAX_WALL_MS = 5_000;
export const POST_SEEK_THROTTLE_MS = 1_000;
/** Pictures decoded (or in the decoder) from the load position before the first play: enough to start on. */
export const LOAD_PICTURES_AHEAD = 8;
export const VIDEO_AHEAD_MAX_PACKETS = 180;
export const VIDEO_AHEAD_MAX_BYTES = 50_331_648;
export const VIDEO_AHEAD_TAIL_GUARD_S = 6;
export const VIDEO_AHEAD_ENGAGE_AUDIO_S = 0.5;
export const VIDEO_AHEAD_RELEASE_AUDIO_S = 1.25;
export const STASH_DRAIN_AUDIO_FRACTION = 0.5;
export const AUDIO_CARVEOUT_MAX_MULT = 3;
export const PICTURE_FLOOR_MIN_FRAMES = 4;
export const PICTURE_FLOOR_MAX_FRAMES = 12;
export const PICTURE_CLOCK_LEAD_S = 0.25;
export const STALL_PRESENTING_FPS = 5;
export const DECODE_ALIVE_WINDOW_MS = 400;
export const BOUND_RESUME_ESCAPE_MS = 15_000;
export const BOUND_RESUME_GRACE_MS = 500;
export const BOUND_KEYFRAME_HOLD_MS = 1_500;
export const SEEK_RESUME_QUEUE_ESCAPE_MS = 400;
export const SELF_INFLICTED_STALL_WINDOW_MS = 1_500;
export const POST_SWAP_CATCHUP_MS = 10_000;
export const SUPPLY_FINE_AHEAD_S = 5;
export const SEEK_STALE_PICTURE_MS = 3_000;
export const SEEK_STALE_PICTURE_GAP_S = 3;
export const VIDEO_LAG_S = 0.5;
export const VIDEO_LAG_SUSTAIN_MS = 2_000;
export const VIDEO_LAG_COOLDOWN_MS = 6_000;
export const MAX_VIDEO_LAG_RESYNCS = 3;
export const RATE_CHANGE_SETTLE_MS = 4_000;
export const LAG_SAMPLE_GAP_MS = 400;
export const LAG_STARVED_RATIO = 0.25;
export const LAG_KEEPING_UP_RATIO = 0.6;
export const VIDEO_TAIL_GAP_S = 6;
export const AUDIO_TAIL_GAP_S = 6;
export const AUDIO_TAIL_GRACE_S = 1;
export const EOF_PICTURE_SETTLE_MS = 150;
export const EOF_PICTURE_DRAIN_MS = 2_000;
export const LOOP_PREROLL_MAX_FRAMES = 60;
export const LOOP_SEAM_DRY_MS = 500;
/** Video packets without an audio packet after which the sound is no longer waited for. */
export const VIDEO_PACKETS_WITHOUT_AUDIO = 180;
export const START_GRACE_MS = 3_000;
export const SHORT_GRACE_MS = 400;
const HEAVY_AUDIO_CODECS = ['truehd', 'mlp', 'dts', 'dca'];

export function isHeavySoftwareAudio(codec: string | undefined, software: boolean): boolean {
  if (!software || !codec) return false;
  const lower = codec.toLowerCase();
  return HEAVY_AUDIO_CODECS.some((name) => lower.includes(name));
}

/** Playback-rate factor of every cap: slower rates need more queued picture, faster up to twice. */
export function rateFactor(rate: number, pendingRate = 0): number {
  const r = Math.max(0.25, rate, pendingRate);
  return r < 1 ? 1 / r : Math.min(2, r);
}

export interface QueueCapInput {
  width: number;
  height: number;
  fps: number;
  postSeek: boolean;
  software: boolean;
  factor: number;
  mobile?: boolean;
}

/** How many decoded frames the renderer queue may hold. */
export function videoQueueCapFrames(input: QueueCapInput): number {
  const pixels = input.width * input.height;
  const fps = input.fps > 0 ? Math.min(120, Math.max(15, input.fps)) : 30;
  let cap: number;
  if (input.software) cap = 60;
  else if (input.mobile) {
    if (pixels >= 33_177_600) cap = input.postSeek ? 8 : 12;
    else if (pixels >= 8_294_400) cap = input.postSeek ? 8 : 16;
    else cap = Math.max(12, Math.round(fps * (input.postSeek ? 0.4 : 0.8)));
  } else if (pixels >= 33_177_600) cap = input.postSeek ? 12 : 16;
  else if (pixels >= 8_294_400) cap = input.postSeek ? 24 : 48;
  else cap = input.postSeek ? 20 : 100;
  return Math.round(cap * input.factor);
}

export interface DecoderCaps {
  video: number;
  audio: number;
}

export function decoderQueueCaps(software: boolean, postSeekOrSync: boolean): DecoderCaps {
  if (software) return { video: 1_000, audio: 500 };
  if (postSeekOrSync) return { video: 60, audio: 40 };
  return { video: 30, audio: 20 };
}

/** Seconds of decoded audio the pump keeps ahead. */
export function audioTargetSeconds(software: boolean, postSeek: boolean, factor: number): number {
  return (software ? 5 : postSeek ? 1.5 : 2) * factor;
}

export function pictureFloor(cap: number): number {
  return Math.max(PICTURE_FLOOR_MIN_FRAMES, Math.min(PICTURE_FLOOR_MAX_FRAMES, Math.floor(cap / 4)));
}

export interface StallThresholdInput {
  audioStall: boolean;
  pictureStarved: boolean;
  rate: number;
  fps: number;
}

/** How long a stall must last before playback enters buffering (ms). */
export function stallThresholdMs(input: StallThresholdInput): number {
  if (input.audioStall && !input.pictureStarved) return 200;
  if (input.rate < 0.99 && input.fps >= 50) return 2_000;
  return 500;
}

/** Frames of picture needed before a buffering stall may end. */
export function framesNeededToResume(fps: number, strict: boolean): number {
  return strict ? Math.max(2, Math.round(fps * 0.2)) : 1;
}

export interface ResumeInput {
  elapsedMs: number;
  selfInflicted: boolean;
  supplyFine: boolean;
  audioReady: boolean;
  videoReady: boolean;
  audioExpected: boolean;
  bound: boolean;
  pictureIsPlayback: boolean;
  queueWait: boolean;
  primingAudio: boolean;
  framesQueued: number;
}

export interface ResumeDecision {
  resume: boolean;
  /** A bound resume that ran out of patience rather than finding both sides ready. */
  gaveUp: boolean;
}

/** Whether playback may leave buffering now. */
export function decideResume(input: ResumeInput): ResumeDecision {
  const minimum = input.selfInflicted || input.supplyFine ? 0 : 1_500;
  const escape = input.queueWait ? SEEK_RESUME_QUEUE_ESCAPE_MS
    : input.bound ? BOUND_RESUME_ESCAPE_MS
    : input.primingAudio ? 4_000 : 3_000;
  if (input.elapsedMs < minimum) return { resume: false, gaveUp: false };
  const tied = input.bound || input.pictureIsPlayback;
  const bothReady = input.audioReady && input.videoReady;
  const resume = bothReady
    || (!tied && input.audioReady && input.elapsedMs >= 3_000)
    || (input.elapsedMs >= escape && (!tied || input.framesQueued >= 1) && (input.audioReady || !input.audioExpected));
  return { resume, gaveUp: resume && input.bound && !bothReady && !input.queueWait };
}

export function audioCushionSeconds(selfInflicted: boolean, primingOrHeavy: boolean, softwareAudio: boolean): number {
  if (selfInflicted) return 0.1;
  if (primingOrHeavy) return 2;
  if (softwareAudio) return 0.5;
  return 0.1;
}

export interface BurstInput {
  fps: number;
  postSeek: boolean;
  audioActive: boolean;
  bufferedAudio: number;
  queuedFrames: number;
  softwareVideo: boolean;
  softwareAudio: boolean;
  inStartGrace: boolean;
  audioDropped: boolean;
  waitingForKeyframe: boolean;
}

/** Packets read in one pump step. */
export function burstSize(input: BurstInput): number {
  const k = Math.max(1, Math.ceil((input.fps > 0 ? input.fps : 30) / 30));
  let size: number;
  if (input.postSeek) {
    size = input.audioActive && input.bufferedAudio < 1 ? 160 * k : 5 * k;
  } else {
    const audioLow = input.softwareVideo || input.softwareAudio ? 2 : input.fps >= 60 ? 1 : 0.5;
    if (input.queuedFrames < 30 || input.bufferedAudio < audioLow) {
      size = !input.inStartGrace || input.audioDropped || input.softwareVideo || input.softwareAudio ? 160 * k : 20 * k;
    } else size = 20 * k;
  }
  return input.waitingForKeyframe ? Math.min(5, size) : size;
}

/**
 * Packets between two yields of a burst to the page. While a seek decodes forward to its picture
 * in the browser's decoder, after every packet: that decoder takes its next packet only on a turn
 * of the page's thread, and a long burst would keep it waiting.
 */
export function burstYieldEvery(fps: number, postSeek: boolean, software: boolean, browserSeekDecode = false): number {
  if (browserSeekDecode) return 1;
  const k = Math.max(1, Math.ceil((fps > 0 ? fps : 30) / 30));
  if (postSeek) return 2 * k;
  if (software) return 3;
  return 20 * k;
}

/** Enough decoded picture to carry a sound rewind at a rate change. */
export function pictureCarriesRewind(queued: number, fps: number, newRate: number, capForNewRate: number): boolean {
  if (queued <= 0) return false;
  const seconds = queued / Math.max(1, fps > 0 ? fps : 24) / Math.max(1, newRate);
  return seconds >= 0.8 || queued >= 0.7 * capForNewRate;
}
