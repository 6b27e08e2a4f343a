// Getting the timeline's next `t` ready while a medium plays: a thumbnail worker with the previews'
// engine module compiled in it, then a pipeline on it that has opened the medium and read the first
// thumbnail's key frame. Each of the two steps waits until playback has been left alone for a
// moment and does not read the file: a seek, a landing, a start or a rate change puts the
// preparation off by a whole moment again, and one under way is given up, so playback's reads
// never share the file, the page or (in the desktop host) the host's main loop with it.
import type { PreviewPipeline } from '../controller/preview_pipeline';
import { ThumbnailWorker } from '../controller/thumbnail_worker';
import { MAX_THUMBNAIL_WIDTH, timelineSlots } from './timeline_layout';

/**
 * The preparation begins this long after playback's last stir (the load, a landing, whose picture
 * is drawn right after it, a seek, a start, a rate change): in the desktop host the first picture
 * comes about 2 s after the load, and a seek made right after it, timed from the load, read beside
 * the preparation's module fetch and open and took twice as long.
 */
export const PREPARE_DELAY_MS = 1_500;
/** While playback reads, a step looks again this much later. */
export const QUIET_POLL_MS = 100;

export interface PreparationHost {
  /**
   * A preview pipeline for the current medium, or null when it has no video to preview; it takes
   * over `worker` (a thumbnail worker started ahead) when given one.
   */
  createPipeline(maxWidth: number, worker?: ThumbnailWorker): PreviewPipeline | null;
  /**
   * Gets the previews' engine module ready in `worker`; false when the medium has no previews.
   * Absent: nothing is got ready ahead.
   */
  preparePipeline?(worker: ThumbnailWorker): Promise<boolean>;
  /** Whether playback reads the file now or did a moment ago (a step then waits). */
  playbackReading?(): boolean;
  /** The medium's length in seconds (0 when not known). */
  duration(): number;
}

/** What waits for the next `t`: a worker, then a pipeline on it opening the medium ahead, then done. */
interface Spare {
  worker: ThumbnailWorker;
  compiled: boolean;
  pipeline: PreviewPipeline | null;
  ready: boolean;
}

export class TimelinePreparation {
  private spare: Spare | null = null;
  /** Whether the next `t` is to be got ready (a medium loaded, the panel closed, nothing taken since). */
  private wanted = false;
  /** False once the medium showed it has no previews. */
  private previews = true;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly host: PreparationHost) {}

  /** A medium with a picture loaded: its next `t` is got ready once playback has had its moment. */
  mediumLoaded(): void {
    this.reset();
    this.wanted = true;
    this.previews = true;
    this.schedule();
  }

  /**
   * Playback stirred (a seek, a landing, a start, a rate change): the preparation waits a whole
   * moment from now, and a step under way is given up (begun again then). Once the spare is
   * ready it only waits, and stays.
   */
  playbackStirred(): void {
    if (!this.wanted || this.spare?.ready) return;
    if (this.spare) this.endSpare();
    this.schedule();
  }

  /** The panel closed: the next `t` is got ready again, a moment later. */
  panelClosed(): void {
    if (this.wanted || !this.previews || !this.host.preparePipeline) return;
    this.wanted = true;
    this.schedule();
  }

  /**
   * What `t` takes: the waiting worker (its pipeline too, when made); nothing more is got ready
   * until the panel closes.
   */
  take(): { worker: ThumbnailWorker; pipeline: PreviewPipeline | null } | null {
    this.cancelTimer();
    this.wanted = false;
    const spare = this.spare;
    this.spare = null;
    return spare && { worker: spare.worker, pipeline: spare.pipeline };
  }

  /** The medium is gone: what waits ends. */
  reset(): void {
    this.cancelTimer();
    this.wanted = false;
    this.endSpare();
  }

  private schedule(): void {
    this.cancelTimer();
    this.timer = setTimeout(() => this.step(), PREPARE_DELAY_MS);
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  /** The next step, once playback does not read. */
  private step(): void {
    this.timer = null;
    if (!this.wanted || !this.host.preparePipeline) return;
    if (this.host.playbackReading?.()) {
      this.timer = setTimeout(() => this.step(), QUIET_POLL_MS);
      return;
    }
    if (!this.spare) void this.compile();
    else if (this.spare.compiled && !this.spare.pipeline) void this.openAhead(this.spare);
  }

  /** Starts a worker and gets the previews' engine module ready in it. */
  private async compile(): Promise<void> {
    const worker = new ThumbnailWorker();
    worker.start();
    if (!worker.running) return;
    const spare: Spare = { worker, compiled: false, pipeline: null, ready: false };
    this.spare = spare;
    const previews = (await this.host.preparePipeline?.(worker)) ?? false;
    if (this.spare !== spare) return; // taken by `t`, given up or gone meanwhile
    if (!previews) {
      this.previews = false;
      this.reset();
      return;
    }
    spare.compiled = true;
    this.step();
  }

  /** A pipeline on the spare's worker opens the medium and reads the first thumbnail's key frame. */
  private async openAhead(spare: Spare): Promise<void> {
    spare.pipeline = this.host.createPipeline(MAX_THUMBNAIL_WIDTH, spare.worker);
    if (!spare.pipeline) {
      this.previews = false;
      this.reset();
      return;
    }
    await spare.pipeline.openAhead(timelineSlots(this.host.duration())[0]?.time);
    if (this.spare === spare) spare.ready = true;
  }

  private endSpare(): void {
    if (this.spare?.pipeline) this.spare.pipeline.stop();
    else this.spare?.worker.close();
    this.spare = null;
  }
}
