// Every cue of the active text subtitle track at once, for a subtitle delay: a cue that the
// delay shows later than its packet is read must already be known when playback seeks past
// that packet. The engine reads the whole file for it, so the demuxer is put back afterwards.
import { createLogger } from '../log';
import type { SubtitleTrack } from '../wasm/demuxer';
import type { WasmBindings } from '../wasm/wasm_bindings';
import type { VexiPlayer } from './vexi_player';

const log = createLogger('VexiPlayer');

export class SubtitlePrefetch {
  /** The stream whose whole cue list the overlay holds, or -1. */
  prefetchedStream = -1;
  private running: Promise<boolean> | null = null;

  constructor(private readonly p: VexiPlayer) {}

  /** A track change forgets a prefetch of another stream. */
  forgetUnless(stream: number | null): void {
    if (stream !== this.prefetchedStream) this.prefetchedStream = -1;
  }

  /** Prefetches the active text track once; false when the engine failed to read its cues. */
  run(): Promise<boolean> {
    const p = this.p;
    const track = p.getActiveSubtitleTrack();
    const bindings = p.demuxer?.getBindings();
    if (this.running) return this.running;
    if (!track || track.subtitleType !== 'text' || !bindings || this.prefetchedStream === track.id) return Promise.resolve(true);
    this.running = this.prefetch(track, bindings).finally(() => { this.running = null; });
    return this.running;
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
