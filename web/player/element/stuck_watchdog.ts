// The stuck-playback watchdog: while the controller seeks or buffers without
// any progress it nudges (a seek to where it stands, then play), three times,
// then grants two rounds more (a rescue, which changes nothing for a file),
// then gives up through the controller's fatal failure.
import { createLogger } from '../log';

const log = createLogger('VexiElement');
const SEEKING_STUCK_MS = 30_000;
const BUFFERING_STUCK_MS = 6_000;
const MAX_NUDGES = 3;
const MAX_RESCUES = 2;

export interface WatchdogView {
  state: string;
  online: boolean;
  seekingThroughSetter: boolean;
  currentTime: number;
  bufferedTime: number;
  bufferedBytes: number;
  framesEverPresented: boolean;
  /** Only a network source is told to check the connection. */
  networkSource: boolean;
}

/** What the watchdog gives up with: a file that stalls is a playback error, not a connection problem. */
export function stuckPlaybackMessage(framesEverPresented: boolean, networkSource: boolean): string {
  if (!framesEverPresented) return 'Playback stalled: the decoder produced no frames for this rendition';
  return networkSource ? 'Playback stalled: no data arrived after repeated retries' : 'Playback stuck: the file stopped advancing after repeated retries';
}

export interface WatchdogActions {
  nudge(time: number): void;
  giveUp(error: Error): void;
}

export class StuckWatchdog {
  private progressAt = 0;
  private lastTime = -1;
  private lastBuffered = -1;
  private lastBytes = -1;
  _stuckRecoveries = 0;
  _stuckRungRescues = 0;
  private gaveUp = false;

  constructor(private readonly actions: WatchdogActions, private readonly now: () => number = () => performance.now()) {}

  reset(): void {
    this.progressAt = 0;
    this._stuckRecoveries = 0;
    this._stuckRungRescues = 0;
    this.gaveUp = false;
  }

  check(view: WatchdogView): void {
    const now = this.now();
    if (view.state !== 'seeking' && view.state !== 'buffering') {
      if (view.state === 'playing' || view.state === 'idle' || view.state === 'loading') this.reset();
      this.progressAt = 0;
      return;
    }
    if (!view.online || view.seekingThroughSetter) {
      this.progressAt = now;
      return;
    }
    const progressed = view.currentTime > this.lastTime + 0.05 || view.bufferedTime > this.lastBuffered + 0.05 || view.bufferedBytes > this.lastBytes;
    this.lastTime = view.currentTime;
    this.lastBuffered = view.bufferedTime;
    this.lastBytes = view.bufferedBytes;
    if (this.progressAt === 0 || progressed) {
      this.progressAt = now;
      return;
    }
    const limit = view.state === 'seeking' ? SEEKING_STUCK_MS : BUFFERING_STUCK_MS;
    if (now - this.progressAt < limit || this.gaveUp) return;
    this.progressAt = now;
    if (this._stuckRecoveries < MAX_NUDGES) {
      this._stuckRecoveries++;
      const at = Math.max(0, view.currentTime || 0);
      log.warn(`Playback stuck in "${view.state}" ${this._stuckRecoveries}× (no playhead/buffer progress) — nudging seek to ${at.toFixed(1)}s + play`);
      this.actions.nudge(at);
      return;
    }
    if (this._stuckRungRescues < MAX_RESCUES) {
      this._stuckRungRescues++;
      this._stuckRecoveries = 0;
      return;
    }
    this.gaveUp = true;
    this.actions.giveUp(new Error(stuckPlaybackMessage(view.framesEverPresented, view.networkSource)));
  }
}
