// The screen wake lock while playing: requested when playback starts and
// re-checked on unmute and canvas resizes, retried once after 600 ms.
const RETRY_MS = 600;

interface WakeLockSentinelLike {
  released?: boolean;
  release(): Promise<void>;
}

export class WakeLock {
  private sentinel: WakeLockSentinelLike | null = null;
  private retry: ReturnType<typeof setTimeout> | null = null;

  /** `wanted` says whether a lock should be held now (visible page, playing or buffering). */
  constructor(private readonly wanted: () => boolean) {}

  async request(retryOnFailure = true): Promise<void> {
    const api = (globalThis.navigator as { wakeLock?: { request(type: 'screen'): Promise<WakeLockSentinelLike> } } | undefined)?.wakeLock;
    if (!api || (this.sentinel && !this.sentinel.released)) return;
    try {
      this.sentinel = await api.request('screen');
    } catch {
      if (retryOnFailure && this.retry === null) {
        this.retry = setTimeout(() => {
          this.retry = null;
          if (this.wanted()) void this.request(false);
        }, RETRY_MS);
      }
    }
  }

  check(): void {
    if (this.wanted()) void this.request();
  }

  release(): void {
    if (this.retry !== null) clearTimeout(this.retry);
    this.retry = null;
    const sentinel = this.sentinel;
    this.sentinel = null;
    void sentinel?.release().catch(() => {});
  }
}
