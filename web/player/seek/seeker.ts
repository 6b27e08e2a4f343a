// Repositioning playback: seeks (the first picture at or after the target,
// the sound held until it arrives), their time-outs and superseded seeks, the
// picture-only resynchronisation, the black-frame watchdog and playback-rate
// changes. Every asynchronous step re-checks the seek generation after each
// wait and gives up when a newer seek or resync raised it.
import { createLogger } from '../log';
import { messageOf } from '../message_of';
import { isHeavySoftwareAudio, pictureCarriesRewind, videoQueueCapFrames } from '../pump/pump_decisions';
import type { VexiPlayer } from '../controller/vexi_player';
import { SupersededCall } from '../controller/engine_call_queue';
import type { DemuxerPort } from '../controller/engine_ports';
import { formatClock as formatTime } from '../element/picture_in_picture';
import type { BufferingState } from '../pump/buffering_state';

const log = createLogger('VexiPlayer');

export const SEEK_IDR_WAIT_MS = 400;
export const KEYFRAME_SEEK_TIMEOUT = 5_000;
export const KEYFRAME_SEEK_HARD_TIMEOUT = 20_000;
export const SEEK_KEYFRAME_MIN_SCAN = 120;
const MAX_KEYFRAME_TIMES = 20_000;
export const SEEK_PROGRESS_IDLE_MS = 400;
export const SEEK_PROGRESS_CAP_MS = 10_000;
export const ORPHANED_SEEK_BACKSTOP_MS = 750;
export const RESYNC_HOLD_MS = 1_200;
export const MAX_BLACK_RECOVERY_SEEKS = 3;
export const RATE_PREPARE_MAX_MS = 1_500;
export const REWIND_QUEUE_AT_CAP_FRACTION = 0.7;
export const SEEK_BUFFERED_TIMEOUT_MS = 1_500;
const BLACK_FRAME_CHECK_MS = 2_500;
/** The longest wait for a read in flight before a reposition: one chunk read's time-out. */
export const READ_IN_FLIGHT_WAIT_MS = 8_000;
const KEYFRAME_AFTER_TARGET_S = 0.05;
/**
 * How far past the target the key-frame search reads before going back to an earlier key frame:
 * past the longest usual key-frame interval (10 s) or that much data, no key frame is coming soon.
 */
export const KEYFRAME_LOOKAHEAD_S = 10;
export const KEYFRAME_LOOKAHEAD_BYTES = 32 * 1024 * 1024;
/** Animation frames a paused landing waits for its picture before the presentation loop stops anyway. */
const PAUSED_LANDING_MAX_FRAMES = 30;

export interface SeekOptions {
  internal?: boolean;
  suppressSpinner?: boolean;
  preservePlaying?: boolean;
}

class Superseded extends Error {}

export class Seeker {
  seekSessionId = 0;
  seekArmedSessionId = -1;
  _liveSeekSession = 0;
  waitingForVideoSync = false;
  seekingToKeyframe = false;
  seekingToKeyframeStartTime = 0;
  seekKeyframeScanned = 0;
  seekCraSeen = 0;
  /** Bytes of video the key-frame search read past the target. */
  seekBytesPastTarget = 0;
  wasPlayingBeforeSeek = false;
  _seekIsInternal = false;
  _carrySoundThroughNextSeek = false;
  _blackRecoverySeeks = 0;
  _pendingRate = 0;
  _pendingRateSince = 0;
  _applyingPendingRate = false;
  /** A paused seek or realignment left the demuxer reading ahead of the clock. */
  demuxerAheadOfClock = false;
  /**
   * The seek generation of a paused landing at the load position that kept everything read (-1:
   * none): until the next seek, reading stops and what is read or decoded is held for the play.
   */
  private heldAtLoadSession = -1;
  /** The seek generation that landed where the load left the demuxer, without repositioning it. */
  private inPlaceSession = -1;
  private seekTimer: ReturnType<typeof setTimeout> | null = null;
  private blackFrameTimer: ReturnType<typeof setTimeout> | null = null;
  private backstopTimers = new Set<ReturnType<typeof setTimeout>>();

  private readonly b: BufferingState;

  constructor(private readonly p: VexiPlayer) {
    this.b = p.buffering;
  }

  resetForLoad(): void {
    this.b.seekTargetTime = -1;
    this.waitingForVideoSync = false;
    this._pendingRate = 0;
  }

  private now(): number {
    return this.p.scheduler.now();
  }

  private checkCurrent(session: number): void {
    if (session !== this.seekSessionId || this.p.destroyed) throw new Superseded();
  }

  /**
   * Waits for the engine call in flight, so no reposition ever starts one while another is
   * suspended; bounded by one chunk read's time-out. False when it still runs.
   */
  private waitForReadInFlight(): Promise<boolean> {
    return this.p.engineCalls.waitForIdle(READ_IN_FLIGHT_WAIT_MS);
  }

  // ---- seek ----------------------------------------------------------------

  async seek(time: number, options: SeekOptions = {}): Promise<void> {
    const p = this.p;
    const internal = !!options.internal;
    p.pump.clearLagTimers();
    const state = p.getState();
    log.debug(`seek(${time}): state=${state}, waitingForVideoSync=${this.waitingForVideoSync}, engineCallInFlight=${p.engineCalls.inFlight}, seekSessionId=${this.seekSessionId}`);
    if (!p.stateManager.canSeek) {
      log.warn(`seek blocked: canSeek=false, state=${state}`);
      return;
    }
    if (!p.demuxer) throw new Error('Demuxer not initialized');
    const duration = p.getDuration();
    const target = Math.max(0, duration > 0 ? Math.min(time, duration) : time);

    if (options.preservePlaying && state !== 'paused' && state !== 'ended') this.wasPlayingBeforeSeek = true;
    if (state !== 'seeking' && !this.wasPlayingBeforeSeek) {
      this.wasPlayingBeforeSeek = state === 'playing' || (state === 'buffering' && p.wasPlayingBeforeRebuffer);
    }
    const from = p.clock.getTime();
    p.clock.pause();
    p.seekKeyframeOffset = 0;
    this.b.rewindVideoUntilDts = -1;
    this.b.rewindAudioFrom = -1;
    p.pump.discardLoopPreroll();
    const wanted = target + p.startTime;
    // Right after the load (and after a paused landing there) the demuxer stands at the start with
    // what it read in hand and the first pictures decoding: a landing there has nothing to flush or
    // reposition. A read still in flight would be dropped by the new generation.
    const fromLoad = wanted === p.startTime && p.pump.standsAtLoadPosition() && !p.engineCalls.inFlight;

    const session = ++this.seekSessionId;
    if (fromLoad) p.pump.carryLoadPosition(session);
    this._liveSeekSession = session;
    this._seekIsInternal = internal;
    this.b.suppressSeekSpinner = !!options.suppressSpinner;
    this.b.seekTime = this.now();
    p.stateManager.setState('seeking');
    if (!internal) p.emit('seeking', target);
    p.bufferedRangeStart = target;
    p.pump.stop();

    try {
      if (!(await this.waitForReadInFlight())) throw new Error('Seek failed: a demuxer read did not finish');
      this.checkCurrent(session);
      const inPlace = fromLoad && p.pump.standsAtLoadPosition();
      if (!inPlace) {
        log.debug('seek: flushing decoders...');
        await this.flushDecoders(session);
        log.debug('seek: decoders flushed');
        p.videoRenderer?.clearQueue();
      }
      p.clearShownSubtitles();
      p.audioRenderer.reset();

      log.debug(inPlace ? 'seek: the demuxer already stands at the start' : `seek: demuxer.seek(${wanted}) starting...`);
      const position = inPlace ? wanted : await this.repositionDemuxer(session, p.demuxer, wanted, from);
      this.checkCurrent(session);
      p.clock.seek(position);
      p.pump.clearEndOfStream();
      p.resetAudioRecoveries();
      p.bufferedRangeStart = position - p.startTime;

      this.armPictureWait(session, position, inPlace);
      log.debug('Seek within buffered range — skipping post-seek throttle');
      this.b.justSeeked = false;
      this.b.seekTime = this.now();
      log.debug(`seek: starting processLoop, waitingForVideoSync=${this.waitingForVideoSync}, state=${p.getState()}`);
      p.pump.start();
      p.videoRenderer?.startPresentationLoop();
      this.armSeekTimeout(session, position - p.startTime, position);
      log.info(`Seek initiated to ${position - p.startTime}s, waiting for sync...`);
      if (inPlace) {
        this.inPlaceSession = session;
        this.landOnDecodedPicture();
      }
    } catch (error) {
      if (error instanceof Superseded || error instanceof SupersededCall) {
        this.abandon(session);
        return;
      }
      this.seekingToKeyframe = false;
      if (session === this.seekSessionId && !p.destroyed) {
        p.stateManager.setState('error');
        p.emit('error', error);
      }
      throw error;
    }
  }

  /**
   * Moves the demuxer to `wanted`; where the engine cannot seek there (a file without an index, a
   * damaged one) the medium stays where it was: the demuxer goes back to `from`, or, when it cannot
   * seek at all, reads on from where it is. The user is told once per seek. Answers where playback
   * resumes.
   */
  private async repositionDemuxer(session: number, demuxer: DemuxerPort, wanted: number, from: number): Promise<number> {
    const p = this.p;
    const seekTo = (seconds: number) => p.engineCalls.run(() => demuxer.seek(seconds), () => session === this.seekSessionId);
    try {
      await seekTo(wanted);
      return wanted;
    } catch (error) {
      if (error instanceof SupersededCall || !/^Seek failed: error /.test(messageOf(error))) throw error;
      this.checkCurrent(session);
      log.warn(`Seek to ${wanted.toFixed(2)}s failed (${messageOf(error)}); staying at ${from.toFixed(2)}s`);
    }
    try {
      await seekTo(from);
    } catch (error) {
      if (error instanceof SupersededCall || !/^Seek failed: error /.test(messageOf(error))) throw error;
      log.warn(`The way back to ${from.toFixed(2)}s failed too (${messageOf(error)}); reading on from where the demuxer is`);
    }
    this.checkCurrent(session);
    p.notice(`This file can't be sought to ${formatTime(wanted - p.startTime)}; it plays on from ${formatTime(from - p.startTime)}.`);
    return from;
  }

  /** `keepRead`: the packets read so far are those of `position` (the prebuffer at the start). */
  private armPictureWait(session: number, position: number, keepRead = false): void {
    const pump = this.p.pump;
    this.seekingToKeyframeStartTime = this.now();
    this.seekKeyframeScanned = 0;
    this.seekCraSeen = 0;
    this.seekBytesPastTarget = 0;
    // Packets read on from the load position continue the chain the decoder already has.
    this.seekingToKeyframe = !keepRead;
    pump.resetChain();
    this.b.seekTargetTime = position;
    this.b.beginReadPass(position);
    if (this._carrySoundThroughNextSeek) {
      this._carrySoundThroughNextSeek = false;
      this.b.videoResumeTarget = position;
    } else {
      this.b.soundCarryingAlone = false;
    }
    this.waitingForVideoSync = true;
    this.seekArmedSessionId = session;
    this.b.seekFrameProgressAt = 0;
    this.b.seekFrameTime = -1;
    if (!keepRead) this.b.dropRead();
  }

  /**
   * The landing's picture was decoded before the seek waited for it (the load decodes it ahead):
   * the one on screen since a paused landing there, else the first queued.
   */
  private landOnDecodedPicture(): void {
    const renderer = this.p.videoRenderer;
    if (!renderer) return;
    const picture = renderer.presentedSinceClear() > 0 ? renderer.getLastPresentedTime() : renderer.getHeadFrameTime();
    if (!this.waitingForVideoSync || picture < 0) return;
    this.notifySeekCompletion(picture);
    this.b.seekTargetTime = -1;
  }

  /**
   * A paused landing at the load position kept what was read: reading stops, and what comes in
   * from the reads and decodes in flight is held until the next seek (the first play's, in place).
   */
  holdsAtLoad(): boolean {
    return this.heldAtLoadSession === this.seekSessionId && !this.p.destroyed;
  }

  private armSeekTimeout(session: number, target: number, position: number): void {
    if (this.seekTimer !== null) clearTimeout(this.seekTimer);
    const started = this.now();
    let frameTime = -1;
    const check = () => {
      this.seekTimer = null;
      if (session !== this.seekSessionId || !this.waitingForVideoSync || this.p.destroyed) return;
      const sinceFrame = this.b.seekFrameProgressAt > 0 ? this.now() - this.b.seekFrameProgressAt : Number.POSITIVE_INFINITY;
      const elapsed = this.now() - started;
      // Decoding forward from a key frame far before the target takes as long as it takes, while
      // its pictures keep coming nearer to the target.
      const nearer = this.b.seekFrameTime > frameTime;
      frameTime = this.b.seekFrameTime;
      if (sinceFrame < SEEK_PROGRESS_IDLE_MS && (elapsed < SEEK_PROGRESS_CAP_MS || nearer)) {
        this.seekTimer = setTimeout(check, SEEK_PROGRESS_IDLE_MS - sinceFrame);
        return;
      }
      const detail = Number.isFinite(sinceFrame) ? `${Math.round(sinceFrame)}ms since the last decoded frame` : 'no frame decoded at all';
      log.warn(`Seek timeout after ${Math.round(elapsed)}ms (${detail}), forcing completion at ${target}s`);
      this.notifySeekCompletion(position, true);
    };
    this.seekTimer = setTimeout(check, this.p.isPictureHidden() ? 0 : SEEK_BUFFERED_TIMEOUT_MS);
  }

  /** A newer seek or resync took over: this one stops, and a backstop settles an orphaned state. */
  private abandon(session: number): void {
    if (this.seekArmedSessionId === session) {
      this.waitingForVideoSync = false;
      this.seekingToKeyframe = false;
    }
    const timer = setTimeout(() => {
      this.backstopTimers.delete(timer);
      const p = this.p;
      if (p.destroyed || this._liveSeekSession !== session || !p.isState('seeking')) return;
      // Raised by something other than a seek (a resync): nothing else will end "seeking".
      const resume = this.wasPlayingBeforeSeek || p.wasPlayingBeforeRebuffer;
      this.wasPlayingBeforeSeek = false;
      p.wasPlayingBeforeRebuffer = false;
      this.waitingForVideoSync = false;
      this.seekingToKeyframe = false;
      p.stateManager.setState('paused');
      p.emit('seeked', p.clock.getTime() - p.startTime);
      log.warn(`seek superseded by a non-seek operation — resolving the seeking state (${resume ? 'resuming' : 'staying paused'})`);
      if (resume) void p.play();
    }, ORPHANED_SEEK_BACKSTOP_MS);
    this.backstopTimers.add(timer);
  }

  /** Whether a video packet may pass the post-seek keyframe search (false drops it). */
  acceptAfterSeek(keyframe: boolean, isIdr: boolean, timestamp: number, size = 0): boolean {
    if (keyframe) this.noteKeyframe(timestamp);
    if (!this.seekingToKeyframe) return true;
    this.seekKeyframeScanned++;
    if (this.seekKeyframeScanned === 1) log.debug(`First video packet after seek at ${timestamp.toFixed(3)}s (keyframe=${keyframe})`);
    const elapsed = this.now() - this.seekingToKeyframeStartTime;
    const limit = this.seekKeyframeScanned < SEEK_KEYFRAME_MIN_SCAN ? KEYFRAME_SEEK_HARD_TIMEOUT : KEYFRAME_SEEK_TIMEOUT;
    if (!keyframe && timestamp > this.b.seekTargetTime) this.seekBytesPastTarget += Math.max(size, 1);
    const farPastTarget = !keyframe && (timestamp > this.b.seekTargetTime + KEYFRAME_LOOKAHEAD_S || this.seekBytesPastTarget > KEYFRAME_LOOKAHEAD_BYTES);
    const reason = farPastTarget ? `No key frame within ${KEYFRAME_LOOKAHEAD_S}s after the seek target` : `No key frame after ${Math.round(elapsed)}ms of searching`;
    if ((farPastTarget || elapsed > limit) && this.recoverFromEarlierKeyframe(reason)) return false;
    if (elapsed > limit) {
      log.warn(`Keyframe seek timeout after ${Math.round(elapsed)}ms (scanned=${this.seekKeyframeScanned}, starved=${this.seekKeyframeScanned < SEEK_KEYFRAME_MIN_SCAN}), accepting any frame`);
      this.seekingToKeyframe = false;
      return true;
    }
    if (!keyframe) return false;
    const accepted = isIdr || elapsed > SEEK_IDR_WAIT_MS || timestamp <= this.b.seekTargetTime + KEYFRAME_AFTER_TARGET_S;
    if (!accepted) {
      this.seekCraSeen++;
      return false;
    }
    log.info(`Found ${isIdr ? 'IDR' : 'CRA'} keyframe after seek (craSkipped=${this.seekCraSeen}), resuming normal playback`);
    this.seekingToKeyframe = false;
    return true;
  }

  /**
   * The pump read as far ahead as it holds sound for the seek's picture, and the search dropped
   * pictures after the target without meeting a key frame: none is coming soon.
   */
  readAheadFullWithoutKeyframe(): void {
    if (this.seekingToKeyframe && this.seekBytesPastTarget > 0) this.recoverFromEarlierKeyframe('No key frame in the read-ahead after the seek target');
  }

  endKeyframeSearch(reason: string): void {
    if (!this.seekingToKeyframe) return;
    log.warn(reason);
    this.seekingToKeyframe = false;
  }

  // ---- picture recovery from an earlier key frame --------------------------

  /** Key frame times seen while reading, ascending (bounded: a long file keeps its first ones). */
  private readonly keyframeTimes: number[] = [];
  private recoveredSession = -1;

  private noteKeyframe(time: number): void {
    const times = this.keyframeTimes;
    if (!Number.isFinite(time) || times.length >= MAX_KEYFRAME_TIMES) return;
    let at = times.length;
    while (at > 0 && times[at - 1] > time) at--;
    if (times[at - 1] === time) return;
    times.splice(at, 0, time);
  }

  /**
   * The engine's seek landed where no key frame follows before the end (an index that points at
   * clusters without one, a stream with a single key frame): once per seek, the demuxer goes back
   * to the last key frame seen before the target (else the start) and the picture is decoded
   * forward to the target, however far that is, while the seek waits for it. False when there is
   * nothing earlier to go back to, or this seek went back already.
   */
  recoverFromEarlierKeyframe(reason: string): boolean {
    const p = this.p;
    const session = this.seekSessionId;
    const target = this.b.seekTargetTime;
    if (!this.seekingToKeyframe || !this.waitingForVideoSync || this.recoveredSession === session || !(target >= 0)) return false;
    let from = p.startTime;
    for (const time of this.keyframeTimes) if (time <= target) from = time;
    if (from >= target) return false;
    this.recoveredSession = session;
    log.warn(`${reason}: decoding forward from the key frame at ${from.toFixed(3)}s to ${target.toFixed(3)}s`);
    void this.decodeForwardFrom(session, from, target);
    return true;
  }

  /** Empties both decoders and what was held back for them; throws once the seek is superseded. */
  private async flushDecoders(session: number): Promise<void> {
    await this.p.videoDecoder?.flush();
    this.checkCurrent(session);
    this.b.dropStash();
    await this.p.audioDecoder.flush();
    this.checkCurrent(session);
    this.b.dropAudioBatch();
  }

  private async decodeForwardFrom(session: number, from: number, target: number): Promise<void> {
    const p = this.p;
    p.pump.stop();
    try {
      if (!(await this.waitForReadInFlight())) throw new Error('a demuxer read did not finish');
      this.checkCurrent(session);
      await this.flushDecoders(session);
      p.videoRenderer?.clearQueue();
      p.audioRenderer.reset();
      const demuxer = p.demuxer;
      if (!demuxer) return;
      await p.engineCalls.run(() => demuxer.seek(from), () => session === this.seekSessionId);
      this.checkCurrent(session);
      p.pump.clearEndOfStream();
      this.armPictureWait(session, target);
      this.armSeekTimeout(session, target - p.startTime, target);
    } catch (error) {
      if (error instanceof Superseded || error instanceof SupersededCall) return;
      log.warn('Decoding forward from the earlier key frame failed', error);
      if (this.waitingForVideoSync) this.notifySeekCompletion(Math.max(target, 0), true);
    } finally {
      if (session === this.seekSessionId && !p.destroyed) p.pump.start();
    }
  }

  /** The first picture (or, without one to wait for, sound) at or after the target has arrived. */
  notifySeekCompletion(time: number, forced = false): void {
    const p = this.p;
    const pump = p.pump;
    if (!this.waitingForVideoSync) {
      log.debug('notifySeekCompletion: early return (waitingForVideoSync=false)');
      return;
    }
    if (this.seekArmedSessionId !== this.seekSessionId) {
      log.debug(`notifySeekCompletion: stale session ${this.seekArmedSessionId} != ${this.seekSessionId} — ignoring`);
      log.debug("notifySeekCompletion: releasing a superseded seek's stuck video-sync flag");
      this.waitingForVideoSync = false;
      return;
    }
    if (this.seekTimer !== null) clearTimeout(this.seekTimer);
    this.seekTimer = null;
    if (forced) this.b.pictureOwedFrom = time;
    else {
      this.cancelBlackFrameWatchdog();
      this._blackRecoverySeeks = 0;
    }
    const renderer = p.videoRenderer;
    const forcedWithoutPicture = forced && renderer !== null && renderer.getQueueSize() === 0 && !p.isPictureHidden()
      && p.activeVideoTrack() !== null && !p.inAudioOnlyTail(time) && !this.b.soundCarryingAlone;
    this.waitingForVideoSync = false;
    this.seekingToKeyframe = false;
    const target = this.b.seekTargetTime >= 0 ? this.b.seekTargetTime : time;
    p.seekKeyframeOffset = Math.max(0, time - target);
    this.alignClockToLanding(time, target);

    const reported = Math.max(0, time - p.startTime);
    const announce = () => {
      p.firstLandingDone();
      p.emit('seekcomplete', reported);
      if (!this._seekIsInternal) p.emit('seeked', reported);
    };

    // A play asked for while seeking (recorded as wanted after the rebuffer) also resumes.
    if (!this.wasPlayingBeforeSeek && !p.wasPlayingBeforeRebuffer) {
      log.info('Seek completed in paused state');
      p.stateManager.setState('paused');
      if (this.inPlaceSession === this.seekSessionId) {
        // Nothing read from the load position is dropped: the first play goes on from it.
        this.heldAtLoadSession = this.seekSessionId;
        pump.markLoadPosition();
      } else {
        this.demuxerAheadOfClock = true;
        this.b.dropRead();
      }
      this.b.suppressSeekSpinner = false;
      announce();
      this.stopLoopOnceShown(this.seekSessionId);
      return;
    }
    this.wasPlayingBeforeSeek = false;
    p.wasPlayingBeforeRebuffer = false;
    // The held sound goes to the decoder now in every case: where playback still waits in
    // buffering, the output holds it, and the file may have been read to its end already.
    pump.submitHeldAudio();
    const audio = p.trackManager.getActiveAudioTrack();
    const heavy = isHeavySoftwareAudio(audio?.codec, p.audioDecoder.usesSoftware) && p.hasPlayableAudio();
    const fps = p.videoFps();
    const needed = Math.max(2, Math.round(fps * 0.2));
    if (forcedWithoutPicture) {
      log.warn('Seek forced-complete with no video frame yet — buffering until first frame');
      if (heavy) this.b.primingAudio = true;
      this.holdAudioForBuffering();
      if (p._playStartTime === 0) p._playStartTime = this.now();
      this.enterResumeBuffering(true, false);
      this.armBlackFrameWatchdog(time);
      announce();
      return;
    }
    if (heavy) {
      log.info('Audio cold-prime: buffering until cushion');
      this.b.primingAudio = true;
      p.audioRenderer.primeForBuffering();
      this.enterResumeBuffering(false, false);
      announce();
      return;
    }
    const queued = renderer?.getQueueSize() ?? 0;
    if (renderer && p.hasPicture() && !p.isPictureHidden() && p.audioRenderer.expectedStartLead() < 0.4 && queued < needed) {
      log.info('Post-seek: buffering until the frame queue fills');
      this.holdAudioForBuffering();
      this.demuxerAheadOfClock = true;
      this.enterResumeBuffering(true, true);
      announce();
      return;
    }
    this.b.suppressSeekSpinner = false;
    log.info('Resuming playback after seek');
    this.resumeAfterSeek();
    announce();
  }

  /**
   * A paused landing: the presentation loop runs only until the landing picture is on screen
   * (at most a few frames), so nothing redraws at the display's rate while paused.
   */
  private stopLoopOnceShown(session: number): void {
    const p = this.p;
    let frames = 0;
    const check = () => {
      const renderer = p.videoRenderer;
      if (!renderer || session !== this.seekSessionId || !p.isState('paused')) return;
      if (renderer.presentedSinceClear() > 0 || !p.hasPicture() || ++frames > PAUSED_LANDING_MAX_FRAMES) {
        renderer.stopPresentationLoop();
        return;
      }
      p.scheduler.requestFrame(check);
    };
    p.scheduler.requestFrame(check);
  }

  /** Step 5 of completion: the clock starts at the earliest held sound or at the picture. */
  private alignClockToLanding(time: number, target: number): void {
    const p = this.p;
    if (!(time > target + 0.01)) return;
    const held = this.b.heldAudio;
    const earliest = held.length > 0 ? held[0].timestamp : Number.NaN;
    if (held.length > 0 && earliest < time && earliest >= time - 0.2) {
      log.info(`Video arrived late (${time.toFixed(3)}s), syncing clock to earliest audio (${earliest.toFixed(3)}s) — gap ${Math.round((time - earliest) * 1000)}ms`);
      p.clock.seek(earliest);
      this.b.heldAudio = held.filter((packet) => packet.timestamp >= target - 0.01);
      return;
    }
    if (held.length === 0) log.info(`Stream jumped ahead. Syncing clock to ${time.toFixed(3)}s.`);
    else if (earliest < time) log.info(`Video-audio gap ${Math.round((time - earliest) * 1000)}ms exceeds 200ms; syncing clock to video (${time.toFixed(3)}s) and dropping stale audio before that`);
    else log.info(`Stream jumped ahead. Syncing clock to video at ${time.toFixed(3)}s.`);
    p.clock.seek(time);
    this.b.heldAudio = held.filter((packet) => packet.timestamp >= time - 0.01);
  }

  /**
   * Holds the sound while playback waits: the output takes (and keeps) decoded audio only once
   * it has been started, so an output that never played is primed rather than suspended.
   */
  private holdAudioForBuffering(): void {
    const audio = this.p.audioRenderer;
    if (audio.isAudioPlaying()) audio.suspendForBuffering();
    else audio.primeForBuffering();
  }

  private enterResumeBuffering(selfInflicted: boolean, queueWait: boolean): void {
    const p = this.p;
    p.pump.enterBuffering(selfInflicted, queueWait);
    if (!queueWait) this.b.suppressSeekSpinner = false;
    p.pump.start();
  }

  private resumeAfterSeek(): void {
    const p = this.p;
    p.startBackgroundTickerIfHidden();
    this.b.lastSeekResumeAt = this.now();
    p.stateManager.setState('playing');
    if (p._playStartTime === 0) p._playStartTime = this.now();
    p.clock.start();
    if (!p.audioRenderer.isAudioPlaying()) void p.audioRenderer.play();
    p.videoRenderer?.startPresentationLoop();
    p.pump.start();
  }

  /** Play step 5: the demuxer read ahead of a paused clock is put back at the clock. */
  async realignDemuxerToClock(time: number): Promise<boolean> {
    const p = this.p;
    log.info(`Realigning the demuxer to the clock at ${time.toFixed(3)}s before first play`);
    const session = ++this.seekSessionId;
    p.pump.stop();
    try {
      if (!(await this.waitForReadInFlight())) throw new Error('a demuxer read did not finish');
      await p.videoDecoder?.flush();
      await p.audioDecoder.flush();
      if (session !== this.seekSessionId || p.destroyed) return false;
      this.b.dropStash();
      p.videoRenderer?.clearQueue();
      p.audioRenderer.reset();
      const demuxer = p.demuxer!;
      await p.engineCalls.run(() => demuxer.seek(time), () => session === this.seekSessionId);
      if (session !== this.seekSessionId || p.destroyed) return false;
    } catch (error) {
      if (error instanceof SupersededCall) return false;
      log.error('Demuxer realignment seek on play failed', error);
      p.stateManager.setState('error');
      p.emit('error', error);
      return false;
    }
    this.b.seekTargetTime = time;
    void p.audioRenderer.play();
    p.clock.seek(time);
    this.b.heldAudio = [];
    this.b.prebuffered = [];
    p.pump.clearEndOfStream();
    return true;
  }

  // ---- picture resynchronisation ------------------------------------------

  async resyncVideoToAudio(reason: string): Promise<void> {
    const p = this.p;
    const a = p.audioRenderer.getAudioClock();
    const scheduled = p.audioRenderer.getMaxScheduledMediaTime();
    const target = a >= 0 ? a : scheduled > 0 ? scheduled : p.clock.getTime();
    this.b.lastVideoCatchUpAt = this.now();
    p.pump.stop();
    const session = ++this.seekSessionId;
    let demuxerSeekDone = false;
    let holding = false;
    const hold = setTimeout(() => {
      if (demuxerSeekDone || session !== this.seekSessionId || !p.isState('playing') || !p._bindAV || !p.hasPlayableAudio()) return;
      log.info(`${reason}: the picture is still coming — holding sound and clock for it`);
      holding = true;
      p.pump.enterBuffering(true);
      p.audioRenderer.suspendForBuffering();
    }, RESYNC_HOLD_MS);
    try {
      this.waitingForVideoSync = false;
      if (!(await this.waitForReadInFlight())) throw new Error('a demuxer read did not finish');
      if (session !== this.seekSessionId || p.destroyed) return;
      await p.videoDecoder?.flush();
      if (session !== this.seekSessionId || p.destroyed) return;
      this.b.dropStash();
      p.videoRenderer?.clearQueue();
      p.pump.clearEndOfStream();
      const demuxer = p.demuxer;
      if (demuxer) await p.engineCalls.run(() => demuxer.seek(target), () => session === this.seekSessionId);
      demuxerSeekDone = true;
      if (session !== this.seekSessionId || p.destroyed) return;
      p.clock.seek(target);
      this.b.seekTargetTime = Math.max(target, scheduled);
      this.b.videoResumeTarget = target;
      this.seekingToKeyframe = true;
      this.seekingToKeyframeStartTime = this.now();
      this.seekKeyframeScanned = 0;
      this.seekCraSeen = 0;
      p.pump.resetChain();
      if (!holding) p.videoRenderer?.startPresentationLoop();
    } catch (error) {
      if (!(error instanceof SupersededCall)) log.warn(`${reason} failed`, error);
    } finally {
      clearTimeout(hold);
      if (session === this.seekSessionId && !p.destroyed) p.pump.start();
    }
  }

  // ---- black-frame watchdog ------------------------------------------------

  armBlackFrameWatchdog(target: number): void {
    this.cancelBlackFrameWatchdog();
    const p = this.p;
    const session = this.seekSessionId;
    const presentedAtArm = p.videoRenderer?.presentedSinceClear() ?? 0;
    const fedAtArm = this.b.videoPacketsFed;
    const check = () => {
      this.blackFrameTimer = null;
      if (p.destroyed || session !== this.seekSessionId || !p.isState('playing', 'buffering', 'seeking')) return;
      if (p.inAudioOnlyTail() || this.b.soundCarryingAlone) return;
      if ((p.videoRenderer?.presentedSinceClear() ?? 0) > presentedAtArm) {
        this._blackRecoverySeeks = 0;
        return;
      }
      const from = Math.max(target, p.clock.getTime());
      const bound = p._bindAV && p.hasPlayableAudio();
      // Bound sound waits for enough picture packets to judge, unless reading stopped for sound far ahead.
      if (bound && !this.b.audioFarAhead && this.b.videoPacketsFed - fedAtArm < Math.max(8, Math.round(p.videoFps()))) {
        this.blackFrameTimer = setTimeout(check, BLACK_FRAME_CHECK_MS);
        return;
      }
      if (p.hasPlayableAudio()) {
        log.warn(`No decodable frame at ${from.toFixed(2)}s — letting the sound carry playback rather than skipping ahead; the picture rejoins at the next keyframe`);
        this.b.soundCarryingAlone = true;
        this._carrySoundThroughNextSeek = true;
        void this.seek(from - p.startTime, { internal: true, suppressSpinner: true, preservePlaying: true });
        return;
      }
      if (this._blackRecoverySeeks >= MAX_BLACK_RECOVERY_SEEKS) {
        log.warn('Black-frame recovery exhausted — no decodable frame after nudges');
        return;
      }
      this._blackRecoverySeeks++;
      const n = this._blackRecoverySeeks;
      const end = p.getDuration() + p.startTime;
      let next = from + 2 + 4 * (n - 1);
      if (end > 0 && next > end - 0.5) next = end - 1;
      log.warn(`Black-frame recovery #${n}: no frame at ${from.toFixed(2)}s — nudging to ${next.toFixed(2)}s`);
      void this.seek(next - p.startTime, { internal: true, suppressSpinner: true, preservePlaying: true });
    };
    this.blackFrameTimer = setTimeout(check, BLACK_FRAME_CHECK_MS);
  }

  cancelBlackFrameWatchdog(): void {
    if (this.blackFrameTimer !== null) clearTimeout(this.blackFrameTimer);
    this.blackFrameTimer = null;
  }

  // ---- playback rate -------------------------------------------------------

  private pictureCanCarryRewind(rate: number): boolean {
    const p = this.p;
    const video = p.activeVideoTrack();
    const queued = p.videoRenderer?.getQueueSize() ?? 0;
    if (!video || !p.videoRenderer) return false;
    const factor = rate < 1 ? 1 / rate : Math.min(2, rate);
    const cap = videoQueueCapFrames({ width: video.width, height: video.height, fps: video.frameRate, postSeek: false, software: p.isSoftwareDecoding(), factor, mobile: p.onMobile });
    return pictureCarriesRewind(queued, video.frameRate || 24, rate, cap);
  }

  setPlaybackRate(rate: number): void {
    const p = this.p;
    if (p.clock.playbackRate === rate && this._pendingRate === 0) return;
    this.b.lastRateChangeAt = this.now();
    const takenAt = p.getCurrentTime();
    const rolling = p.isState('playing', 'buffering');
    const carried = rolling && p.audioRenderer.canCarryRateChange(0.3);
    const picture = rolling && !carried && this.pictureCanCarryRewind(rate);
    if (!this._applyingPendingRate && rolling && !carried && !picture) {
      if (this._pendingRate === 0) this._pendingRateSince = this.now();
      this._pendingRate = rate;
      log.info(`Speed ${rate}x: not enough decoded picture to carry the rewind — filling for it first`);
      return;
    }
    this._pendingRate = 0;
    p.clock.setPlaybackRate(rate);
    p.audioRenderer.setPlaybackRate(rate);
    p.videoRenderer?.setPlaybackRate(rate);
    p.videoDecoder?.setPlaybackRate?.(rate);
    if (!rolling) return;
    if (carried) {
      log.info(`Speed ${rate}x carried on the audio already scheduled — no rewind`);
      return;
    }
    const from = Math.max(takenAt, p.getCurrentTime());
    const fallback = () => void this.seek(from, { suppressSpinner: true, preservePlaying: true, internal: true });
    if (picture) {
      void this.rewindSound(from).then((ran) => { if (!ran) fallback(); });
    } else fallback();
  }

  /** Applies a pending rate once the picture can carry it, playback stopped or 1.5 s passed. */
  maybeApplyPendingRate(): void {
    if (this._pendingRate === 0) return;
    const p = this.p;
    let why: string | null = null;
    if (!p.isState('playing', 'buffering')) why = 'no longer rolling';
    else if (this.pictureCanCarryRewind(this._pendingRate)) why = 'picture can carry the rewind';
    else if (this.now() - this._pendingRateSince >= RATE_PREPARE_MAX_MS) why = 'prepare window elapsed';
    if (!why) return;
    const rate = this._pendingRate;
    log.info(`Applying ${rate}x after ${Math.round(this.now() - this._pendingRateSince)}ms — ${why}`);
    this._applyingPendingRate = true;
    try {
      this.setPlaybackRate(rate);
    } finally {
      this._applyingPendingRate = false;
    }
  }

  /**
   * Re-reads the sound from the current position at the new rate while the queued picture
   * plays on: video packets already fed are skipped, audio before the rewind point too.
   */
  async rewindSound(from: number): Promise<boolean> {
    const p = this.p;
    p.pump.stop();
    if (!(await this.waitForReadInFlight())) {
      p.pump.start();
      return false;
    }
    const session = this.seekSessionId;
    const point = Math.max(from, p.getCurrentTime()) + p.startTime;
    await p.audioDecoder.flush();
    if (session !== this.seekSessionId || p.destroyed) return true;
    p.audioRenderer.reset();
    this.b.rewindVideoUntilDts = this.b.lastFedVideoDts;
    this.b.rewindAudioFrom = p.getCurrentTime() + p.startTime + Math.min(0.25, p.audioRenderer.expectedStartLead()) * p.clock.playbackRate;
    this.b.rewindAudioFrom = Math.max(point, this.b.rewindAudioFrom);
    p.pump.clearEndOfStream();
    try {
      const demuxer = p.demuxer;
      if (demuxer) await p.engineCalls.run(() => demuxer.seek(point), () => session === this.seekSessionId);
    } catch (error) {
      log.warn(`Rate-change audio rewind to ${point.toFixed(2)}s failed: ${messageOf(error)}`);
      this.b.rewindVideoUntilDts = -1;
      this.b.rewindAudioFrom = -1;
    }
    if (p.isState('playing', 'buffering')) void p.audioRenderer.play();
    p.videoRenderer?.requestAudioReanchor();
    p.pump.start();
    return true;
  }

  destroy(): void {
    if (this.seekTimer !== null) clearTimeout(this.seekTimer);
    this.cancelBlackFrameWatchdog();
    for (const timer of this.backstopTimers) clearTimeout(timer);
    this.backstopTimers.clear();
    this.seekSessionId++;
  }
}

