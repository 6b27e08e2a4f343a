// Watches the presentation rate in 1 s windows and decides, once, when the machine cannot keep
// up: first a presentation cap (half the frame rate, not below 24 fps), then "decode-bound",
// which the controller answers by skipping pictures and lowering quality.
import { createLogger } from '../log';

const log = createLogger('RendererPerf');

export const PERF_WINDOW_MS = 1_000;
export const PERF_DEFICIT_RATIO = 0.7;
export const PERF_DEFICIT_WINDOWS = 4;
export const PERF_STARTUP_GRACE_MS = 12_000;
export const PERF_STUCK_WINDOWS = 4;
export const PERF_WARMUP_FRAMES = 60;
export const PERF_MIN_CAP_FPS = 24;
export const PERF_SEVERE_RATIO = 0.4;
export const PERF_MIN_ACHIEVED_FPS = 5;
export const PERF_CAP_HOLD_RATIO = 0.95;
export const PERF_CAP_PROBE_WINDOWS = 10;
export const PERF_CAP_PROBE_MAX_WINDOWS = 160;
export const PERF_CONTENTION_RAF_RATIO = 0.7;
export const PERF_CONTENTION_SELF_SHARE = 0.35;

export interface TickSample {
  now: number;
  cost: number;
  framesReady: boolean;
  presented: number;
  audioHealthy: boolean;
  rate: number;
}

export class PerformanceMonitor {
  fpsCap = 0;
  decodeBound = false;
  hostContended = false;
  backlog: (() => number) | null = null;
  onDegrade: (() => void) | null = null;
  shouldMeasure: (() => boolean) | null = null;

  private frameRate = 60;
  private armedAt = 0;
  private windowStart = 0;
  private ticks = 0;
  private cost = 0;
  private readySeen = false;
  private backlogSeen = false;
  private healthy = true;
  private presentedAtStart = 0;
  private deficitWindows = 0;
  private stuckWindows = 0;
  private healthyCapWindows = 0;
  capProbeAfterWindows = PERF_CAP_PROBE_WINDOWS;
  private loggedContention = false;

  reset(frameRate: number): void {
    this.frameRate = frameRate > 0 ? frameRate : 60;
    this.fpsCap = 0;
    this.decodeBound = false;
    this.hostContended = false;
    this.armedAt = 0;
    this.capProbeAfterWindows = PERF_CAP_PROBE_WINDOWS;
    this.restartWindows();
  }

  restartWindows(): void {
    this.windowStart = 0;
    this.deficitWindows = 0;
    this.stuckWindows = 0;
    this.healthyCapWindows = 0;
  }

  sample(s: TickSample): void {
    if (this.decodeBound || (this.shouldMeasure && !this.shouldMeasure()) || Math.abs(s.rate - 1) > 0.05) {
      this.restartWindows();
      return;
    }
    if (!this.armedAt) this.armedAt = s.now;
    if (!this.windowStart) {
      this.windowStart = s.now;
      this.ticks = 0;
      this.cost = 0;
      this.readySeen = false;
      this.backlogSeen = false;
      this.healthy = true;
      this.presentedAtStart = s.presented;
    }
    this.ticks++;
    this.cost += s.cost;
    this.readySeen ||= s.framesReady;
    this.backlogSeen ||= (this.backlog?.() ?? 0) > 0;
    this.healthy &&= s.audioHealthy;
    const elapsed = s.now - this.windowStart;
    if (elapsed < PERF_WINDOW_MS) return;
    const seconds = elapsed / 1000;
    const target = this.fpsCap > 0 ? Math.min(this.fpsCap, this.frameRate) : this.frameRate;
    const achieved = (s.presented - this.presentedAtStart) / seconds;
    const tickRate = this.ticks / seconds;
    const selfShare = this.cost / elapsed;
    this.windowStart = 0;
    this.hostContended = this.readySeen && tickRate < PERF_CONTENTION_RAF_RATIO * target && selfShare < PERF_CONTENTION_SELF_SHARE;
    if (this.hostContended) {
      if (!this.loggedContention) log.info(`Host contended: ${tickRate.toFixed(1)} ticks/s, own share ${(selfShare * 100).toFixed(0)}%`);
      this.loggedContention = true;
      return;
    }
    if (s.now - this.armedAt < PERF_STARTUP_GRACE_MS || !this.healthy) return;
    this.judgeWindow(achieved, target, s.presented);
  }

  private judgeWindow(achieved: number, target: number, presented: number): void {
    if (this.backlogSeen && achieved < PERF_MIN_ACHIEVED_FPS) {
      this.deficitWindows = 0;
      if (++this.stuckWindows >= PERF_STUCK_WINDOWS) this.degrade('stuck below 5 fps with a decoder backlog');
      return;
    }
    this.stuckWindows = 0;
    if (presented >= PERF_WARMUP_FRAMES && this.backlogSeen && achieved < PERF_DEFICIT_RATIO * target) {
      this.healthyCapWindows = 0;
      if (++this.deficitWindows < PERF_DEFICIT_WINDOWS) return;
      this.deficitWindows = 0;
      if (achieved < PERF_SEVERE_RATIO * target) {
        this.degrade(`${achieved.toFixed(1)}/${target}fps`);
        return;
      }
      const cap = Math.max(PERF_MIN_CAP_FPS, Math.round(this.frameRate / 2));
      if (cap >= this.frameRate) {
        this.degrade(`${achieved.toFixed(1)}/${target}fps, no lower cap`);
      } else if (this.fpsCap > 0) {
        log.info(`Adaptive FPS: still ~${Math.round(achieved)}/${this.fpsCap}fps after the cap — dropping resolution`);
        this.degrade('after the cap');
      } else {
        log.info(`Adaptive FPS: capping presentation at ${cap}fps (${achieved.toFixed(1)}/${target}fps)`);
        this.fpsCap = cap;
      }
      return;
    }
    this.deficitWindows = 0;
    if (this.fpsCap > 0 && achieved >= PERF_CAP_HOLD_RATIO * target) {
      if (++this.healthyCapWindows >= this.capProbeAfterWindows) {
        this.healthyCapWindows = 0;
        this.capProbeAfterWindows = Math.min(PERF_CAP_PROBE_MAX_WINDOWS, this.capProbeAfterWindows * 2);
        log.info('Adaptive FPS: lifting the cap to judge the full rate again');
        this.fpsCap = 0;
      }
    }
  }

  private degrade(reason: string): void {
    if (this.decodeBound) return;
    this.decodeBound = true;
    log.warn(`Decode-bound: ${reason}`);
    this.onDegrade?.();
  }
}
