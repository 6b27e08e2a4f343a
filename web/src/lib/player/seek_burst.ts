// Relative seek steps that come close together are summed and applied once: every step shows
// the sum and sends a warm-up hint for where the burst now points, and the engine moves only
// when no step came for BURST_SETTLE_MS.

export const BURST_SETTLE_MS = 180;

export interface SeekBurstActions {
  /** Where a new burst starts (the engine's current time). */
  currentTime(): number;
  /** The burst's target (base + sum) after each step, for the hint. */
  onStep(sum: number, target: number): void;
  /** The burst settled: seek once to its target. */
  onSettle(target: number): void;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
}

export class SeekBurst {
  private base: number | null = null;
  private sum = 0;
  private timer: unknown = null;

  constructor(private readonly actions: SeekBurstActions) {}

  get open(): boolean {
    return this.base !== null;
  }

  step(seconds: number): void {
    if (this.base === null) {
      this.base = this.actions.currentTime();
      this.sum = 0;
    }
    this.sum += seconds;
    const base = this.base;
    this.actions.onStep(this.sum, base + this.sum);
    if (this.timer !== null) this.actions.clearTimer(this.timer);
    this.timer = this.actions.setTimer(() => {
      const target = base + this.sum;
      this.reset();
      this.actions.onSettle(target);
    }, BURST_SETTLE_MS);
  }

  cancel(): void {
    if (this.timer !== null) this.actions.clearTimer(this.timer);
    this.reset();
  }

  private reset(): void {
    this.base = null;
    this.sum = 0;
    this.timer = null;
  }
}
