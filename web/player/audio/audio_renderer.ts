// Audio output: schedules decoded blocks on the page's one Web Audio context, time-stretches
// them (pitch kept) when the rate is not 1, ducks over underruns, and gives the media clock
// that video presentation follows.
import { createLogger } from '../log';
import type { PcmBlock } from './pcm_block';
import { perceptualGain } from './perceptual_gain';
import { SignalsmithStretcher } from './signalsmith_stretcher';
import { silentWav } from './silent_wav';

const log = createLogger('AudioRenderer');

export const SCHEDULE_LOOKAHEAD = 1;
export const PUMP_INTERVAL_MS = 50;
export const STRETCHER_WARM_DELAY_MS = 1_500;
export const DUCK_FADE_OUT = 0.01;
export const DUCK_FADE_IN = 0.04;
export const DUCK_CLEAR_MS = 300;
export const DUCK_POLL_MS = 100;
export const GAIN_RAMP_TIME = 0.015;
export const GAIN_RESTORE_TIME = 0.25;
export const FADE_OUT_TIME = 0.03;
export const MAX_RECOVERY_ATTEMPTS = 3;
export const STARVATION_THRESHOLD = 2_000;
const MIN_RATE = 0.25;
const MAX_RATE = 4;
const MAX_SILENCE_FILL = 1;
/** The longest wait for a suspended context to resume before the player checks whether it stayed so. */
const CONTEXT_RESUME_WAIT_MS = 300;

interface PendingBuffer {
  buffer: AudioBuffer;
  audioTime: number;
  loopStart: boolean;
}

interface ActiveSource {
  source: AudioBufferSourceNode;
  buffer: AudioBuffer;
  audioTime: number;
  when: number;
  endsAt: number;
}

/** Page-wide audio state: one context for every player on the page. */
const page = {
  context: null as AudioContext | null,
  unlocked: false,
  everScheduled: false,
  held: false,
};

function nowMs(): number {
  return performance.now();
}

export class AudioRenderer {
  inputNode: GainNode | null = null;
  compressorNode: DynamicsCompressorNode | null = null;
  gainNode: GainNode | null = null;
  private analyser: AnalyserNode | null = null;

  volume = 1;
  _muted = false;
  _playbackRate = 1;
  preservePitch = true;
  _stableAudio = false;
  _sinkId = '';
  private sourceRate = 0;
  private playing = false;

  scheduledTime = 0;
  _pending: PendingBuffer[] = [];
  _pendingDuration = 0;
  private pumpTimer: ReturnType<typeof setInterval> | null = null;
  activeSources: ActiveSource[] = [];
  scheduledCount = 0;
  lastDecodeTime = 0;

  hasFirstBuffer = false;
  firstBufferScheduledAt = 0;
  firstBufferMediaTime = 0;
  soundRunStartedAt = 0;
  currentMediaTime = 0;
  maxScheduledMediaTime = 0;
  _streamEnded = false;
  _loopArm: { found: boolean; lastAudioTime: number } | null = null;
  _pendingAnchor: { atContextTime: number; mediaOrigin: number } | null = null;
  _nextPassMaxMediaTime = 0;

  _ducked = false;
  _resyncSilenced = false;
  _lastUnderrunAt = 0;
  _suppressDuckUntil = 0;
  _gainHoldUntil = 0;
  _gainDriftStrikes = 0;
  _fadingOut = false;
  recoveryAttempts = 0;
  isStarved = false;
  starvationStartTime = 0;
  droppedWhileSuspended = false;
  underrunCount = 0;
  private duckTimer: ReturnType<typeof setInterval> | null = null;
  private recoveryTimer: ReturnType<typeof setTimeout> | null = null;
  private lastHealthAt = 0;

  stretcher: SignalsmithStretcher | null = null;
  private stretcherRate = 0;
  private stretcherCreating: Promise<void> | null = null;
  private warmTimer: ReturnType<typeof setTimeout> | null = null;
  private keepalive: HTMLAudioElement | null = null;
  private keepaliveUrl: string | null = null;
  private stateListener: (() => void) | null = null;

  get context(): AudioContext | null { return page.context; }

  // ---- set-up ---------------------------------------------------------

  async init(): Promise<boolean> {
    try {
      let ctx = page.context;
      const wrongRate = ctx && this.sourceRate > 0 && ctx.sampleRate !== this.sourceRate;
      if (!ctx || ctx.state === 'closed' || (wrongRate && page.unlocked)) {
        const retired = ctx && ctx.state !== 'closed' ? ctx : null;
        ctx = this.createContext();
        if (retired) {
          log.info(`Retired the ${retired.sampleRate}Hz context for a ${ctx.sampleRate}Hz one to match this ${this.sourceRate}Hz source`);
          void retired.close().catch(() => undefined);
        }
        page.context = ctx;
      } else if (wrongRate) {
        log.warn(`Keeping the ${ctx.sampleRate}Hz context until audio is unlocked; ${this.sourceRate}Hz buffers will be resampled per node`);
      }
      if (ctx.state === 'running') page.unlocked = true;
      else if (ctx.state === 'suspended' && page.unlocked && !page.held) void ctx.resume().catch(() => undefined);
      this.buildNodes(ctx);
      this.stateListener = () => {
        if (ctx!.state === 'running') {
          page.unlocked = true;
          this.recoveryAttempts = 0;
          if (this.droppedWhileSuspended) {
            this.hasFirstBuffer = false;
            this.droppedWhileSuspended = false;
          }
        } else if (this._stableAudio) {
          this.recoverContextState();
        }
      };
      ctx.addEventListener('statechange', this.stateListener);
      void this.ensureStretcher();
      return true;
    } catch (error) {
      log.error('Failed to initialize', error);
      return false;
    }
  }

  private createContext(): AudioContext {
    if (this.sourceRate > 0) {
      try {
        return new AudioContext({ latencyHint: 'interactive', sampleRate: this.sourceRate });
      } catch {
        // the browser refuses that rate: let it pick
      }
    }
    return new AudioContext({ latencyHint: 'interactive' });
  }

  private buildNodes(ctx: AudioContext): void {
    this.disconnectNodes();
    this.inputNode = ctx.createGain();
    this.gainNode = ctx.createGain();
    this.gainNode.gain.value = this._muted ? 0 : perceptualGain(this.volume);
    let tail: AudioNode = this.inputNode;
    if (this._stableAudio) {
      const c = ctx.createDynamicsCompressor();
      c.threshold.value = -18;
      c.knee.value = 12;
      c.ratio.value = 12;
      c.attack.value = 0.005;
      c.release.value = 0.25;
      this.compressorNode = c;
      tail.connect(c);
      tail = c;
    }
    tail.connect(this.gainNode);
    this.gainNode.connect(ctx.destination);
    if (this._sinkId) void this.setSinkId(this._sinkId);
  }

  private disconnectNodes(): void {
    for (const node of [this.inputNode, this.compressorNode, this.gainNode, this.analyser]) {
      try {
        node?.disconnect();
      } catch {
        // already disconnected
      }
    }
    this.inputNode = this.compressorNode = this.gainNode = this.analyser = null;
  }

  configure(sampleRate: number, channels: number): void {
    this.sourceRate = sampleRate > 0 ? sampleRate : 0;
    if (this.stretcher && this.stretcherRate !== this.sourceRate && this.sourceRate > 0) {
      this.stretcher.destroy();
      this.stretcher = null;
      if (this.needsStretch()) void this.ensureStretcher();
    }
  }

  setStableAudio(on: boolean): void {
    this._stableAudio = on;
    if (page.context && this.inputNode) this.buildNodes(page.context);
  }
  getStableAudio(): boolean { return this._stableAudio; }

  static isSinkSelectionSupported(): boolean {
    return typeof AudioContext !== 'undefined' && 'setSinkId' in AudioContext.prototype;
  }

  async setSinkId(id: string): Promise<boolean> {
    this._sinkId = id;
    const ctx = page.context as (AudioContext & { setSinkId?: (id: string) => Promise<void> }) | null;
    if (!ctx?.setSinkId) return false;
    try {
      await ctx.setSinkId(id);
      log.info(`Output device set: ${id || '(default)'}`);
      return true;
    } catch (error) {
      log.warn('Failed to set the output device', error);
      return false;
    }
  }
  getSinkId(): string { return this._sinkId; }

  getMaxChannelCount(): number {
    return page.context?.destination.maxChannelCount ?? 2;
  }

  setOutputChannelCount(n: number): void {
    const ctx = page.context;
    if (!ctx) return;
    // A destination without a known output device (none open yet, or none at all) reports a
    // maximum of 0 and refuses every count: it keeps its own, and the graph mixes to stereo.
    const max = ctx.destination.maxChannelCount;
    const count = Math.min(Math.max(1, Math.floor(n)), max || 2);
    for (const node of [max > 0 ? ctx.destination : null, this.inputNode, this.compressorNode, this.gainNode]) {
      if (!node) continue;
      node.channelCount = count;
      node.channelCountMode = 'explicit';
      node.channelInterpretation = 'discrete';
    }
  }

  // ---- input ----------------------------------------------------------

  render(data: AudioData): void {
    try {
      const planes: Float32Array[] = [];
      for (let c = 0; c < data.numberOfChannels; c++) {
        const plane = new Float32Array(data.numberOfFrames);
        data.copyTo(plane, { planeIndex: c, format: 'f32-planar' });
        planes.push(plane);
      }
      this.accept(planes, data.numberOfFrames, data.sampleRate, data.timestamp / 1_000_000);
    } catch (error) {
      log.error('Render error', error);
    } finally {
      data.close();
    }
  }

  renderPCM(block: PcmBlock): void {
    try {
      this.accept(block.planes, block.numberOfFrames, block.sampleRate, block.timestamp / 1_000_000);
    } catch (error) {
      log.error('RenderPCM error', error);
    }
  }

  private accept(planes: Float32Array[], frames: number, rate: number, time: number): void {
    const ctx = page.context;
    if (!ctx || !this.gainNode || !this.playing || frames <= 0 || planes.length === 0) return;
    if (this._muted && ctx.state === 'suspended' && !page.held) {
      this.droppedWhileSuspended = true;
      return;
    }
    const buffer = ctx.createBuffer(planes.length, frames, rate);
    planes.forEach((plane, c) => buffer.copyToChannel(plane.subarray(0, frames) as Float32Array<ArrayBuffer>, c));
    this.schedule(buffer, time);
  }

  endOfStream(): void { this._streamEnded = true; }
  isStreamEnded(): boolean { return this._streamEnded; }
  clearEndOfStream(): void { this._streamEnded = false; }

  // ---- scheduling -----------------------------------------------------

  private schedule(buffer: AudioBuffer, audioTime: number): void {
    let loopStart = false;
    if (this._loopArm && !this._loopArm.found) {
      if (this._loopArm.lastAudioTime >= 0 && audioTime < this._loopArm.lastAudioTime - 0.25) {
        loopStart = true;
        this._loopArm.found = true;
      } else {
        this._loopArm.lastAudioTime = audioTime;
      }
    }
    this._pending.push({ buffer, audioTime, loopStart });
    this._pendingDuration += buffer.duration;
    this.pump();
  }

  private pump(): void {
    const ctx = page.context;
    if (!ctx) return;
    while (this._pending.length > 0 && (this.scheduledCount === 0 || this.scheduledTime - ctx.currentTime < SCHEDULE_LOOKAHEAD)) {
      const next = this._pending.shift()!;
      this._pendingDuration = Math.max(0, this._pendingDuration - next.buffer.duration);
      this.commit(next);
    }
    if (this._pending.length > 0 && !this.pumpTimer) {
      this.pumpTimer = setInterval(() => this.pump(), PUMP_INTERVAL_MS);
    } else if (this._pending.length === 0 && this.pumpTimer) {
      clearInterval(this.pumpTimer);
      this.pumpTimer = null;
    }
  }

  private outputLatency(ctx: AudioContext): number {
    return ctx.outputLatency || ctx.baseLatency || 0;
  }

  private commit(entry: PendingBuffer): void {
    const ctx = page.context!;
    const input = this.inputNode;
    if (!input) return;
    this.lastDecodeTime = nowMs();
    this.isStarved = false;
    this.starvationStartTime = 0;
    this.startWarmTimer();
    const rate = this._playbackRate;
    let buffer = entry.buffer;
    let sourceRate = rate;
    if (this.needsStretch()) {
      buffer = this.stretchBuffer(entry.buffer, rate) ?? this.silence(ctx, entry.buffer.duration / rate, entry.buffer.sampleRate, entry.buffer.numberOfChannels);
      sourceRate = 1;
    }
    const now = ctx.currentTime;
    const earliest = now + 0.005 + (this.hasFirstBuffer ? 0 : Math.min(page.everScheduled ? 0.12 : 0.5, this.outputLatency(ctx)));
    if (this.scheduledTime < now) {
      if (this.hasFirstBuffer) {
        this.noteUnderrun();
        const gap = now - this.scheduledTime;
        if (this._stableAudio && gap >= 0.005 && gap <= MAX_SILENCE_FILL) this.fillSilence(this.scheduledTime, gap, rate);
      }
      this.scheduledTime = earliest;
      if (this.hasFirstBuffer) {
        this.firstBufferScheduledAt = earliest;
        this.firstBufferMediaTime = entry.audioTime;
        this.soundRunStartedAt = earliest;
      }
    }
    let start = this.scheduledTime;
    if (this.hasFirstBuffer) {
      const expected = this.firstBufferScheduledAt + (entry.audioTime - this.firstBufferMediaTime) / rate;
      if (expected - this.scheduledTime > 0.02) {
        this.fillSilence(this.scheduledTime, expected - this.scheduledTime, rate);
        start = expected;
      }
    }
    if (earliest > start) start = earliest;
    if (start - this.scheduledTime > 0.0005) this.fillSilence(this.scheduledTime, start - this.scheduledTime, rate);
    if (entry.loopStart && this.hasFirstBuffer) {
      this._pendingAnchor = { atContextTime: start, mediaOrigin: entry.audioTime };
    }
    if (!this.hasFirstBuffer) {
      this.hasFirstBuffer = true;
      this.firstBufferScheduledAt = start;
      this.firstBufferMediaTime = entry.audioTime;
      this.soundRunStartedAt = start;
    }
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.playbackRate.value = sourceRate;
    source.connect(input);
    const played = buffer.duration / sourceRate;
    const active: ActiveSource = { source, buffer: entry.buffer, audioTime: entry.audioTime, when: start, endsAt: start + played };
    source.onended = () => {
      const i = this.activeSources.indexOf(active);
      if (i >= 0) this.activeSources.splice(i, 1);
      try {
        source.disconnect();
      } catch {
        // already gone
      }
    };
    source.start(start);
    this.activeSources.push(active);
    this.scheduledTime = start + played;
    this.scheduledCount++;
    page.everScheduled = true;
    this.currentMediaTime = entry.audioTime;
    const end = entry.audioTime + entry.buffer.duration;
    if (this._pendingAnchor) this._nextPassMaxMediaTime = Math.max(this._nextPassMaxMediaTime, end);
    else this.maxScheduledMediaTime = Math.max(this.maxScheduledMediaTime, end);
    if (now - this.lastHealthAt >= 1) {
      this.lastHealthAt = now;
      log.debug(() => `health: lead ${(this.scheduledTime - now).toFixed(3)}s, pending ${this._pendingDuration.toFixed(3)}s, underruns ${this.underrunCount}`);
      this.policeVolume();
    }
  }

  private silence(ctx: AudioContext, seconds: number, rate: number, channels: number): AudioBuffer {
    return ctx.createBuffer(Math.max(1, channels), Math.max(1, Math.ceil(seconds * rate)), rate);
  }

  /** A silent buffer over [from, from + gap) in context time; nothing for 0 or more than 1 s. */
  private fillSilence(from: number, gap: number, _rate: number): void {
    const ctx = page.context;
    if (!ctx || !this.inputNode || !(gap > 0) || gap > MAX_SILENCE_FILL) return;
    const rate = this.sourceRate || ctx.sampleRate;
    const source = ctx.createBufferSource();
    source.buffer = ctx.createBuffer(1, Math.max(1, Math.ceil(gap * rate)), rate);
    source.connect(this.inputNode);
    source.onended = () => source.disconnect();
    source.start(Math.max(from, ctx.currentTime));
  }

  // ---- time-stretch ---------------------------------------------------

  private needsStretch(): boolean {
    return this.preservePitch && Math.abs(this._playbackRate - 1) > 0.01;
  }

  private startWarmTimer(): void {
    if (this.warmTimer || this.stretcher || this.stretcherCreating) return;
    this.warmTimer = setTimeout(() => { void this.ensureStretcher(); }, STRETCHER_WARM_DELAY_MS);
  }

  /** Creates the stretcher (at most one creation at a time). */
  ensureStretcher(): Promise<void> {
    const rate = this.sourceRate || page.context?.sampleRate || 0;
    if (this.stretcher || !rate) return Promise.resolve();
    this.stretcherCreating ??= SignalsmithStretcher.create(2, rate).then((stretcher) => {
      this.stretcher = stretcher;
      this.stretcherRate = rate;
      stretcher.setPitch(1);
    }, (error) => {
      log.warn('Stretcher not available — falling back', error);
    }).finally(() => {
      this.stretcherCreating = null;
    });
    return this.stretcherCreating;
  }

  /** The buffer stretched by `rate` (ceil(N / rate) frames), or null when that cannot be done now. */
  private stretchBuffer(buffer: AudioBuffer, rate: number): AudioBuffer | null {
    const stretcher = this.stretcher;
    const ctx = page.context;
    if (!stretcher || !ctx || stretcher.sampleRate !== buffer.sampleRate) {
      if (!stretcher) void this.ensureStretcher();
      return null;
    }
    const frames = buffer.length;
    const left = buffer.getChannelData(0);
    const right = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : left;
    const interleaved = new Float32Array(frames * 2);
    for (let i = 0; i < frames; i++) {
      interleaved[2 * i] = left[i];
      interleaved[2 * i + 1] = right[i];
    }
    const outFrames = SignalsmithStretcher.outputFramesFor(frames, rate);
    const out = stretcher.process(interleaved, frames, outFrames);
    if (outFrames <= 1) return null;
    const result = ctx.createBuffer(buffer.numberOfChannels, outFrames, buffer.sampleRate);
    const outLeft = new Float32Array(outFrames);
    const outRight = new Float32Array(outFrames);
    for (let i = 0; i < outFrames; i++) {
      outLeft[i] = out[2 * i];
      outRight[i] = out[2 * i + 1];
    }
    result.copyToChannel(outLeft, 0);
    if (buffer.numberOfChannels > 1) result.copyToChannel(outRight, 1);
    return result;
  }

  // ---- rate -----------------------------------------------------------

  setPlaybackRate(rate: number): void {
    const clamped = Math.min(MAX_RATE, Math.max(MIN_RATE, Number.isFinite(rate) ? rate : 1));
    if (clamped === this._playbackRate) return;
    const ctx = page.context;
    const reached = this.hasFirstBuffer && ctx ? this.getCurrentTime() : -1;
    this._playbackRate = clamped;
    this.stretcher?.reset();
    if (this.needsStretch()) void this.ensureStretcher();
    if (this.hasFirstBuffer && ctx && ctx.state !== 'closed') {
      const now = ctx.currentTime;
      this.firstBufferScheduledAt = now;
      this.firstBufferMediaTime = reached;
      this._pendingAnchor = null;
      const kept: ActiveSource[] = [];
      const requeue: PendingBuffer[] = [];
      for (const active of this.activeSources) {
        if (active.when > now + 0.005) {
          active.source.onended = null;
          try {
            active.source.stop();
            active.source.disconnect();
          } catch {
            // not started
          }
          requeue.push({ buffer: active.buffer, audioTime: active.audioTime, loopStart: false });
        } else {
          kept.push(active);
        }
      }
      this.activeSources = kept;
      requeue.sort((a, b) => a.audioTime - b.audioTime);
      this._pending.unshift(...requeue);
      this._pendingDuration += requeue.reduce((sum, p) => sum + p.buffer.duration, 0);
      this.scheduledTime = Math.max(now, ...kept.map((k) => k.endsAt));
    }
    this.pump();
  }
  getPlaybackRate(): number { return this._playbackRate; }
  setPreservePitch(on: boolean): void { this.preservePitch = on; }
  getPreservePitch(): boolean { return this.preservePitch; }

  // ---- transport ------------------------------------------------------

  async play(): Promise<void> {
    this.playing = true;
    page.held = false;
    if (!page.context && !this._muted) await this.init();
    if (this.needsStretch()) void this.ensureStretcher();
    const ctx = page.context;
    if (ctx && ctx.state === 'suspended' && !this._muted) {
      const wait = this.isStartRefused() ? 150 : 1_200;
      await Promise.race([
        ctx.resume().catch((error) => log.warn('Failed to resume AudioContext (user gesture may be required)', error)),
        new Promise((resolve) => setTimeout(resolve, wait)),
      ]);
    }
    this.startKeepalive();
    if (ctx && !this._muted) {
      const wake = ctx.createBufferSource();
      wake.buffer = ctx.createBuffer(1, 1, 22_050);
      wake.connect(ctx.destination);
      wake.start();
    }
    this.lastDecodeTime = nowMs();
  }

  /** Whether the browser would refuse to start audio now (no gesture yet). */
  isStartRefused(): boolean {
    if (page.unlocked) return false;
    const nav = navigator as Navigator & { getAutoplayPolicy?: (type: string) => string; userActivation?: { hasBeenActive: boolean } };
    if (typeof nav.getAutoplayPolicy === 'function') {
      try {
        return nav.getAutoplayPolicy('audiocontext') === 'disallowed';
      } catch {
        // fall through
      }
    }
    return nav.userActivation ? !nav.userActivation.hasBeenActive : true;
  }

  pause(): void {
    this.playing = false;
    this.stopKeepalive();
    const ctx = page.context;
    if (ctx && ctx.state === 'running') {
      page.held = true;
      void ctx.suspend().catch(() => undefined);
    }
  }

  suspendForBuffering(): void {
    page.held = true;
    void page.context?.suspend().catch(() => undefined);
  }

  async primeForBuffering(): Promise<void> {
    this.playing = true;
    page.held = true;
    if (!page.context) await this.init();
    void page.context?.suspend().catch(() => undefined);
  }

  resumeFromBuffering(): void {
    page.held = false;
    void page.context?.resume().catch(() => undefined);
  }

  isRebuffering(): boolean { return page.held && this.playing; }

  reset(): void {
    const ctx = page.context;
    const fade = this._stableAudio ? FADE_OUT_TIME : 0.008;
    if (ctx && this.inputNode) {
      const now = ctx.currentTime;
      const gain = this.inputNode.gain;
      gain.cancelScheduledValues(now);
      gain.setValueAtTime(gain.value, now);
      gain.linearRampToValueAtTime(0, now + fade);
      for (const active of this.activeSources) {
        active.source.onended = null;
        try {
          active.source.stop(now + fade);
        } catch {
          // not started
        }
      }
      gain.linearRampToValueAtTime(1, now + fade + fade + 0.005);
    }
    this.activeSources = [];
    this._pending = [];
    this._pendingDuration = 0;
    if (this.pumpTimer) clearInterval(this.pumpTimer);
    this.pumpTimer = null;
    this.stopDuckPoll();
    this._ducked = false;
    this.hasFirstBuffer = false;
    this.scheduledTime = 0;
    this.scheduledCount = 0;
    this._pendingAnchor = null;
    this._loopArm = null;
    this.maxScheduledMediaTime = 0;
    this._nextPassMaxMediaTime = 0;
    this.currentMediaTime = 0;
    this.isStarved = false;
    this.starvationStartTime = 0;
    this.underrunCount = 0;
    this.stretcher?.reset();
    this._gainHoldUntil = nowMs() + 1_000;
  }

  fadeOut(ms = 200): void {
    const ctx = page.context;
    if (!ctx || !this.gainNode) return;
    this._fadingOut = true;
    const now = ctx.currentTime;
    const gain = this.gainNode.gain;
    gain.cancelScheduledValues(now);
    gain.setValueAtTime(gain.value, now);
    gain.linearRampToValueAtTime(0, now + Math.max(0.02, ms / 1000));
  }

  destroy(): void {
    this.playing = false;
    this.reset();
    this.fadeOut(FADE_OUT_TIME * 1000);
    this.stopKeepalive();
    if (this.keepalive) {
      this.keepalive.removeAttribute('src');
      this.keepalive = null;
    }
    if (this.keepaliveUrl) URL.revokeObjectURL(this.keepaliveUrl);
    this.keepaliveUrl = null;
    if (this.stateListener) page.context?.removeEventListener('statechange', this.stateListener);
    this.stateListener = null;
    if (this.warmTimer) clearTimeout(this.warmTimer);
    if (this.recoveryTimer) clearTimeout(this.recoveryTimer);
    this.warmTimer = this.recoveryTimer = null;
    const nodes = [this.inputNode, this.compressorNode, this.gainNode, this.analyser];
    this.inputNode = this.compressorNode = this.gainNode = this.analyser = null;
    setTimeout(() => nodes.forEach((n) => { try { n?.disconnect(); } catch { /* gone */ } }), FADE_OUT_TIME * 1000 + 20);
    this.stretcher?.destroy();
    this.stretcher = null;
  }

  // ---- volume ---------------------------------------------------------

  setVolume(volume: number): void {
    this.volume = Math.min(2, Math.max(0, Number.isFinite(volume) ? volume : 1));
    if (!this._muted && !this._fadingOut) this.applyGain(perceptualGain(this.volume));
  }
  getVolume(): number { return this.volume; }

  mute(): void {
    this._muted = true;
    this.applyGain(0);
  }

  async unmute(): Promise<void> {
    this._muted = false;
    if (this.playing && !page.context) await this.init();
    this.applyGain(perceptualGain(this.volume));
    if (this.playing && page.context?.state === 'suspended') void page.context.resume().catch(() => undefined);
  }

  private applyGain(value: number): void {
    const ctx = page.context;
    if (!ctx || !this.gainNode) return;
    const gain = this.gainNode.gain;
    if (this._stableAudio) {
      const now = ctx.currentTime;
      gain.cancelScheduledValues(now);
      gain.setValueAtTime(gain.value, now);
      gain.linearRampToValueAtTime(value, now + GAIN_RAMP_TIME);
    } else {
      gain.value = value;
    }
  }

  /** Restores a volume or input gain left stuck below its target on three checks in a row. */
  private policeVolume(): void {
    const ctx = page.context;
    if (!ctx || !this.gainNode || !this.inputNode || !this.playing || this._muted || this._ducked || this._resyncSilenced ||
        this._fadingOut || ctx.state !== 'running' || nowMs() < this._gainHoldUntil) {
      this._gainDriftStrikes = 0;
      return;
    }
    const target = perceptualGain(this.volume);
    const drift = Math.abs(this.gainNode.gain.value - target) > Math.max(0.01, 0.05 * target) ||
      Math.abs(this.inputNode.gain.value - 1) > 0.05;
    this._gainDriftStrikes = drift ? this._gainDriftStrikes + 1 : 0;
    if (this._gainDriftStrikes < 3) return;
    log.warn('Audio stuck quiet — restoring the gains');
    this._gainDriftStrikes = 0;
    const now = ctx.currentTime;
    for (const [param, value] of [[this.gainNode.gain, target], [this.inputNode.gain, 1]] as const) {
      param.cancelScheduledValues(now);
      param.setValueAtTime(param.value, now);
      param.linearRampToValueAtTime(value, now + GAIN_RESTORE_TIME);
    }
  }

  // ---- ducking --------------------------------------------------------

  private noteUnderrun(): void {
    this._lastUnderrunAt = nowMs();
    this.underrunCount++;
    if (nowMs() < this._suppressDuckUntil || (typeof document !== 'undefined' && document.hidden)) return;
    this.rampInput(0, DUCK_FADE_OUT);
    this._ducked = true;
    this.startDuckPoll();
  }

  private rampInput(value: number, seconds: number): void {
    const ctx = page.context;
    if (!ctx || !this.inputNode) return;
    const now = ctx.currentTime;
    const gain = this.inputNode.gain;
    gain.cancelScheduledValues(now);
    gain.setValueAtTime(gain.value, now);
    gain.linearRampToValueAtTime(value, now + seconds);
  }

  private startDuckPoll(): void {
    if (this.duckTimer) return;
    this.duckTimer = setInterval(() => {
      if (typeof document !== 'undefined' && document.hidden) {
        this.forceUnduck();
        return;
      }
      if (nowMs() - this._lastUnderrunAt >= DUCK_CLEAR_MS && !this._resyncSilenced) this.forceUnduck();
    }, DUCK_POLL_MS);
  }

  private stopDuckPoll(): void {
    if (this.duckTimer) clearInterval(this.duckTimer);
    this.duckTimer = null;
  }

  forceUnduck(): void {
    this.stopDuckPoll();
    if (!this._ducked) return;
    this._ducked = false;
    this.rampInput(1, DUCK_FADE_IN);
  }

  async resumeContext(): Promise<void> {
    const ctx = page.context;
    if (!ctx || ctx.state !== 'suspended') return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const bound = new Promise<void>((resolve) => { timer = setTimeout(resolve, CONTEXT_RESUME_WAIT_MS); });
    await Promise.race([ctx.resume().catch(() => undefined), bound]);
    if (timer !== null) clearTimeout(timer);
  }

  suppressDuckFor(ms: number): void {
    this._suppressDuckUntil = nowMs() + Math.max(0, ms);
  }

  silenceForResync(): void {
    this._resyncSilenced = true;
    this.rampInput(0, DUCK_FADE_OUT);
  }

  releaseResyncSilence(): void {
    this._resyncSilenced = false;
    if (!this._ducked) this.rampInput(1, DUCK_FADE_IN);
  }

  // ---- context recovery (stable audio) --------------------------------

  private recoverContextState(): void {
    const ctx = page.context;
    if (!ctx || this.recoveryTimer) return;
    const state = ctx.state as string;
    const unexpected = state === 'interrupted' || (state === 'suspended' && this.playing && !this._muted && !page.held);
    if (!unexpected) return;
    log.warn(`AudioContext ${state} unexpectedly during playback, attempting recovery`);
    const attempt = () => {
      this.recoveryTimer = null;
      ctx.resume().then(() => { this.recoveryAttempts = 0; }, () => {
        this.recoveryAttempts++;
        if (this.recoveryAttempts >= MAX_RECOVERY_ATTEMPTS) {
          log.error(`AudioContext recovery failed after ${MAX_RECOVERY_ATTEMPTS} attempts`);
          return;
        }
        this.recoveryTimer = setTimeout(attempt, Math.min(1_000 * 2 ** (this.recoveryAttempts - 1), 5_000));
      });
    };
    attempt();
  }

  // ---- keepalive ------------------------------------------------------

  private startKeepalive(): void {
    if (typeof document === 'undefined') return;
    if (!this.keepalive) {
      this.keepaliveUrl = URL.createObjectURL(new Blob([silentWav(5) as Uint8Array<ArrayBuffer>], { type: 'audio/wav' }));
      const el = document.createElement('audio');
      el.src = this.keepaliveUrl;
      el.loop = true;
      el.volume = 0.0001;
      this.keepalive = el;
    }
    void this.keepalive.play().catch(() => undefined);
  }

  private stopKeepalive(): void {
    this.keepalive?.pause();
  }

  // ---- loop seams -----------------------------------------------------

  beginLoopPass(): void {
    this._loopArm = { found: false, lastAudioTime: -1 };
  }
  isLoopSeamPending(): boolean { return this._pendingAnchor !== null || (this._loopArm !== null && !this._loopArm.found); }
  cancelLoopPass(): void {
    this._loopArm = null;
    this._pendingAnchor = null;
  }

  // ---- clock and health ---------------------------------------------------

  getAudioClock(): number {
    const ctx = page.context;
    if (!ctx || ctx.state !== 'running' || !this.hasFirstBuffer) return -1;
    if (this._pendingAnchor && ctx.currentTime >= this._pendingAnchor.atContextTime) {
      this.firstBufferScheduledAt = this._pendingAnchor.atContextTime;
      this.firstBufferMediaTime = this._pendingAnchor.mediaOrigin;
      this._pendingAnchor = null;
      this.maxScheduledMediaTime = this._nextPassMaxMediaTime;
      this._nextPassMaxMediaTime = 0;
    }
    const t = this.clockTime(ctx);
    if (this.maxScheduledMediaTime > 0) {
      if (this._streamEnded && t >= this.maxScheduledMediaTime - 0.01) return -1;
      return Math.min(t, this.maxScheduledMediaTime);
    }
    return t;
  }

  private clockTime(ctx: AudioContext): number {
    const rate = this._playbackRate;
    const t = this.firstBufferMediaTime + Math.max(0, (ctx.currentTime - this.firstBufferScheduledAt) * rate) -
      this.outputLatency(ctx) * rate;
    return Math.max(t, this.firstBufferMediaTime);
  }

  getCurrentTime(): number {
    const ctx = page.context;
    if (!ctx || ctx.state !== 'running' || !this.hasFirstBuffer) return this.currentMediaTime;
    return this.clockTime(ctx);
  }

  hasHealthyBuffer(): boolean {
    const ctx = page.context;
    if (!ctx || ctx.state !== 'running' || !this.hasFirstBuffer) return false;
    if (this._stableAudio && this.isStarved) return false;
    const lead = this.scheduledTime - ctx.currentTime;
    if (nowMs() - this.lastDecodeTime > 500 && lead < 0.5) return false;
    const floor = this.scheduledCount <= 5 ? 0.1 : 0.02;
    return (this.activeSources.length > 0 || lead > 0) && lead > floor;
  }

  getBufferedDuration(): number {
    const ctx = page.context;
    const lead = ctx ? this.scheduledTime - ctx.currentTime : 0;
    return Math.max(0, lead) + this._pendingDuration;
  }

  getMaxScheduledMediaTime(): number { return this.maxScheduledMediaTime; }

  startLead(): number {
    return this.hasFirstBuffer ? this.secondsUntilAudible() : this.expectedStartLead();
  }

  expectedStartLead(): number {
    const ctx = page.context;
    const latency = ctx ? this.outputLatency(ctx) : 0;
    return Math.min(page.everScheduled ? 0.12 : 0.5, latency) + latency;
  }

  secondsUntilAudible(): number {
    const ctx = page.context;
    if (!ctx || ctx.state !== 'running') return 0;
    return Math.max(0, this.soundRunStartedAt + this.outputLatency(ctx) - ctx.currentTime);
  }

  isAudioPlaying(): boolean {
    return this.playing && page.context?.state === 'running' && this.activeSources.length > 0;
  }
  isDroppingAudio(): boolean { return this.droppedWhileSuspended; }
  isBlockedSuspended(): boolean { return page.context?.state === 'suspended' && !page.held && this.playing; }
  wasEverActivated(): boolean { return page.unlocked; }

  canCarryRateChange(minimumBufferedSeconds = 0.3): boolean {
    return this.getBufferedDuration() >= minimumBufferedSeconds;
  }

  isUnderrunning(windowMs = 500): boolean {
    return this._lastUnderrunAt > 0 && nowMs() - this._lastUnderrunAt < windowMs;
  }

  isAudioStarved(): boolean {
    if (!this.playing || !this.hasFirstBuffer) return false;
    const since = nowMs() - this.lastDecodeTime;
    if (this.getBufferedDuration() <= 0.1 && since > STARVATION_THRESHOLD) {
      if (!this.isStarved) {
        this.isStarved = true;
        this.starvationStartTime = nowMs();
        log.warn(`Audio starvation detected: ${Math.round(since)}ms since last decode`);
      }
      return true;
    }
    return false;
  }

  getStarvationDuration(): number {
    return this.isStarved ? nowMs() - this.starvationStartTime : 0;
  }

  /** Band levels 0-1 for a visualiser, or null when the context is not running. */
  getLevels(bands: number): number[] | null {
    const ctx = page.context;
    if (!ctx || ctx.state !== 'running' || !this.gainNode || bands <= 0) return null;
    if (!this.analyser) {
      this.analyser = ctx.createAnalyser();
      this.analyser.fftSize = 512;
      this.analyser.smoothingTimeConstant = 0.72;
      this.gainNode.connect(this.analyser);
    }
    const bins = new Uint8Array(this.analyser.frequencyBinCount);
    this.analyser.getByteFrequencyData(bins);
    const usable = 0.72 * bins.length;
    const levels: number[] = [];
    for (let i = 0; i < bands; i++) {
      const from = Math.floor((i / bands) ** 1.7 * usable);
      const to = Math.max(from + 1, Math.floor(((i + 1) / bands) ** 1.7 * usable));
      let sum = 0;
      for (let b = from; b < to; b++) sum += bins[b] ?? 0;
      levels.push(Math.min(1, (sum / (to - from) / 255) * (1 + (i / bands) * 0.8)));
    }
    return levels;
  }
}
