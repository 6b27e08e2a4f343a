// When the element's loading indicator shows: wanted while the controller
// seeks or buffers (or loads without a duration), shown only after it has
// been wanted for a delay, taken down at once. The host classes carry it.
export const SPINNER_DELAY_MS = 1_000;
export const SPINNER_DELAY_OPENING_MS = 2_000;
const CATCH_UP_QUIET_MS = 600;
const RUN_START_QUIET_MS = 400;

export interface IndicatorInput {
  state: string;
  suppressSeekSpinner: boolean;
  hasDuration: boolean;
  juddering: boolean;
  /** Playback visibly advances (frames presented and time moving). */
  advancing: boolean;
  msSinceCatchUp: number;
  msSinceRunStart: number;
}

export function indicatorWanted(input: IndicatorInput): boolean {
  if (input.msSinceCatchUp < CATCH_UP_QUIET_MS || input.msSinceRunStart < RUN_START_QUIET_MS || input.advancing) return false;
  if (input.state === 'seeking') return !input.suppressSeekSpinner;
  if (input.state === 'buffering') return true;
  if (input.state === 'loading') return !input.hasDuration;
  return input.state === 'playing' && input.juddering;
}

export class LoadingIndicator {
  private wantedSince = 0;
  shown = false;

  constructor(private readonly host: HTMLElement, private readonly now: () => number = () => performance.now()) {}

  /** Applies one decision; `opening` means no play has happened for this source yet. */
  update(wanted: boolean, opening: boolean, delays = { normal: SPINNER_DELAY_MS, opening: SPINNER_DELAY_OPENING_MS }): void {
    const classes = this.host.classList;
    if (!wanted) {
      this.wantedSince = 0;
      this.shown = false;
      classes.remove('is-buffering', 'is-spinner-pending');
      return;
    }
    const now = this.now();
    if (this.wantedSince === 0) this.wantedSince = now;
    if (now - this.wantedSince >= (opening ? delays.opening : delays.normal)) {
      this.shown = true;
      classes.remove('is-spinner-pending');
      classes.add('is-buffering');
    } else classes.add('is-spinner-pending');
  }
}
