// The stutter monitor: once a second while a source with video plays, a second
// that presents fewer than 0.6 x the expected frames is judder; two in a row
// make the picture count as juddering (the loading indicator is then wanted)
// until a good second.
const JUDDER_RATIO = 0.6;
const VISIBLE_SETTLE_MS = 4_000;
const CHANGE_SETTLE_MS = 2_500;

export class StutterMonitor {
  juddering = false;
  private lastPresented = -1;
  private judderSeconds = 0;
  private quietUntil = 0;

  /** No verdict until `ms` have passed (a rate change, a new source, the page becoming visible). */
  settle(now: number, ms: number): void {
    this.quietUntil = Math.max(this.quietUntil, now + ms);
    this.lastPresented = -1;
  }

  afterRateChange(now: number): void { this.settle(now, CHANGE_SETTLE_MS); }
  afterNewSource(now: number): void { this.settle(now, CHANGE_SETTLE_MS); }
  afterVisible(now: number): void { this.settle(now, VISIBLE_SETTLE_MS); }

  /** One second's sample: frames presented so far and the frame rate expected. */
  sample(now: number, presented: number, expectedFps: number, hidden: boolean): void {
    if (hidden || now < this.quietUntil || this.lastPresented < 0 || presented < this.lastPresented) {
      this.lastPresented = presented;
      return;
    }
    const judder = presented - this.lastPresented < JUDDER_RATIO * expectedFps;
    this.lastPresented = presented;
    this.judderSeconds = judder ? this.judderSeconds + 1 : 0;
    this.juddering = this.judderSeconds >= 2;
  }

  stop(): void {
    this.juddering = false;
    this.judderSeconds = 0;
    this.lastPresented = -1;
  }
}

/** Whether playback visibly advances, sampled at most every 600 ms. */
export class AdvanceSampler {
  advancing = false;
  private at = 0;
  private frames = 0;
  private time = 0;

  sample(now: number, presented: number, time: number, pastPictureEnd: boolean): boolean {
    if (now - this.at < 600) return this.advancing;
    if (this.at > 0) {
      const seconds = (now - this.at) / 1000;
      this.advancing = pastPictureEnd || ((presented - this.frames) / seconds >= 8 && time - this.time > 0.05);
    }
    this.at = now;
    this.frames = presented;
    this.time = time;
    return this.advancing;
  }
}
