// The master clock on the medium's time line. It runs on the wall clock and
// follows the audio output's clock whenever that one is known and healthy.
export interface AudioClockProvider {
  getAudioClock(): number;
  hasHealthyBuffer(): boolean;
}

const DRIFT_LIMIT_S = 0.1;

export class Clock {
  baseTime = 0;
  pausedTime = 0;
  isRunning = false;
  playbackRate = 1;
  audioProvider: AudioClockProvider | null = null;
  syncedToAudio = false;
  duration = 0;

  constructor(private readonly nowSeconds: () => number = () => performance.now() / 1000) {}

  start(): void {
    if (this.isRunning) return;
    this.baseTime = this.nowSeconds() - this.pausedTime / this.playbackRate;
    this.isRunning = true;
    this.syncedToAudio = false;
  }

  pause(): void {
    if (!this.isRunning) return;
    this.pausedTime = this.getTime();
    this.isRunning = false;
  }

  seek(time: number): void {
    if (this.isRunning) this.baseTime = this.nowSeconds() - time / this.playbackRate;
    else this.pausedTime = time;
    this.syncedToAudio = false;
  }

  private wallTime(): number {
    const t = (this.nowSeconds() - this.baseTime) * this.playbackRate;
    return this.duration > 0 ? Math.min(t, this.duration) : t;
  }

  getTime(): number {
    if (!this.isRunning) return this.pausedTime;
    let t = this.wallTime();
    const provider = this.audioProvider;
    if (!provider) return t;
    const a = provider.getAudioClock();
    if (!(a >= 0) || !provider.hasHealthyBuffer()) return t;
    if (!this.syncedToAudio) {
      this.baseTime = this.nowSeconds() - a / this.playbackRate;
      this.syncedToAudio = true;
      return a;
    }
    if (Math.abs(t - a) > DRIFT_LIMIT_S) {
      this.baseTime += (0.5 * (t - a)) / this.playbackRate;
      t = this.wallTime();
    }
    return t;
  }

  /** Keeps the position continuous across the change. */
  setPlaybackRate(rate: number): void {
    const now = this.getTime();
    this.playbackRate = rate;
    this.seek(now);
  }

  setDuration(duration: number): void {
    this.duration = duration;
  }

  isPlaying(): boolean {
    return this.isRunning;
  }

  isSyncedToAudio(): boolean {
    return this.syncedToAudio && this.audioProvider !== null;
  }

  setAudioProvider(provider: AudioClockProvider | null): void {
    this.audioProvider = provider;
    if (!provider) this.syncedToAudio = false;
  }

  reset(): void {
    this.baseTime = 0;
    this.pausedTime = 0;
    this.isRunning = false;
    this.playbackRate = 1;
    this.audioProvider = null;
    this.syncedToAudio = false;
    this.duration = 0;
  }
}
