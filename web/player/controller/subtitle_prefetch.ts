// Every cue of the active text subtitle track at once, for a subtitle delay: a cue that the
// delay shows later than its packet is read must already be known when playback seeks past
// that packet. The engine reads the whole file for it, so the demuxer is put back afterwards,
// and a pass asked for during the load (a delay carried over to a new medium) waits for the
// load's first landing: the first picture needs none of it, and the pass reads the whole file.
// Until then the pump's cues show as without the pass.
import { createLogger } from '../log';
import type { SubtitleTrack } from '../wasm/demuxer';
import type { WasmBindings } from '../wasm/wasm_bindings';
import type { VexiPlayer } from './vexi_player';

const log = createLogger('VexiPlayer');

export class SubtitlePrefetch {
  /** The stream whose whole cue list the overlay holds, or -1. */
  prefetchedStream = -1;
  private running: Promise<boolean> | null = null;
  /** Settles at the load's first landing (its picture, or its sound alone, is there). */
  private readonly landing: Promise<void>;
  private land: () => void = () => undefined;

  constructor(private readonly p: VexiPlayer) {
    this.landing = new Promise((resolve) => { this.land = resolve; });
  }

  /** The load's first landing is done: a pass asked for before it runs now. */
  landed(): void {
    this.land();
  }

  /** A track change forgets a prefetch of another stream. */
  forgetUnless(stream: number | null): void {
    if (stream !== this.prefetchedStream) this.prefetchedStream = -1;
  }

  /**
   * Prefetches the active text track once, not before the load's first landing; false when the
   * engine failed to read its cues.
   */
  run(): Promise<boolean> {
    if (this.running) return this.running;
    if (!this.wantedPass()) return Promise.resolve(true);
    this.running = this.landing.then(() => this.prefetchActive()).finally(() => { this.running = null; });
    return this.running;
  }

  /** The active track and the bindings to read it with, when it is a text track whose cues are not all known yet. */
  private wantedPass(): { track: SubtitleTrack; bindings: WasmBindings } | null {
    const track = this.p.getActiveSubtitleTrack();
    const bindings = this.p.demuxer?.getBindings();
    if (!track || track.subtitleType !== 'text' || !bindings || this.prefetchedStream === track.id) return null;
    return { track, bindings };
  }

  /** The pass for the track active now: the track may have changed while the pass waited. */
  private prefetchActive(): Promise<boolean> {
    const pass = this.p.destroyed ? null : this.wantedPass();
    return pass ? this.prefetch(pass.track, pass.bindings) : Promise.resolve(true);
  }

  private async prefetch(track: SubtitleTrack, bindings: WasmBindings): Promise<boolean> {
    const p = this.p;
    let ok = true;
    const time = p.getCurrentTime();
    const playing = p.isState('playing');
    // Nothing may read while the engine passes over the file.
    p.pump.stop();
    if (playing) {
      p.clock.pause();
      p.audioRenderer.pause();
      p.videoRenderer?.stopPresentationLoop();
    }
    try {
      log.info(`Prefetching subtitle cues for stream ${track.id}...`);
      const cues = await p.engineCalls.run(() => bindings.prefetchSubtitleCues(track.id));
      if (p.destroyed || p.getActiveSubtitleTrack() !== track) return true;
      if (cues && cues.length > 0) {
        p.videoRenderer?.setSubtitleCues?.(cues);
        this.prefetchedStream = track.id;
        log.info(`Prefetched ${cues.length} subtitle cues for stream ${track.id}`);
      } else log.info(`Subtitle prefetch returned no cues for stream ${track.id}`);
    } catch (error) {
      log.warn('Subtitle prefetch failed', error);
      ok = false;
    }
    if (p.destroyed) return ok;
    // Back where playback stood: the seek flushes the decoders, repositions the demuxer and the
    // clock, and plays on when it was playing.
    try {
      await p.seeker.seek(time, { internal: true, suppressSpinner: true });
    } catch (error) {
      log.warn('Failed to resume after subtitle prefetch', error);
    }
    return ok;
  }
}
