// The pump moves the medium: once per animation frame while playing or
// buffering (and on the background ticker while hidden) it reads a burst of
// packets, feeds the decoders under backpressure, keeps a read-ahead stash of
// video so audio behind it can be reached, decides stalls and resumes,
// corrects drift and finds the end of the medium, looping seamlessly.
import { createLogger } from '../log';
import type { Packet } from '../wasm/demuxer';
import type { DecodedFrame } from '../controller/engine_ports';
import type { VexiPlayer } from '../controller/vexi_player';
import { SupersededCall } from '../controller/engine_call_queue';
import { packetSeconds, type BufferingState } from './buffering_state';
import {
  AUDIO_CARVEOUT_MAX_MULT, AUDIO_TAIL_GAP_S, AUDIO_TAIL_GRACE_S, EOF_PICTURE_DRAIN_MS, EOF_PICTURE_SETTLE_MS,
  LOAD_PICTURES_AHEAD, LOOP_PREROLL_MAX_FRAMES, LOOP_SEAM_DRY_MS, MAX_VIDEO_LAG_RESYNCS, POST_SEEK_THROTTLE_MS, PREBUFFER_AUDIO_SECONDS,
  PREBUFFER_MAX_PACKETS, PREBUFFER_MAX_WALL_MS, PREBUFFER_VIDEO_FRAMES, PREBUFFER_VIDEO_SEARCH_PACKETS,
  RATE_CHANGE_SETTLE_MS, SELF_INFLICTED_STALL_WINDOW_MS, SEEK_STALE_PICTURE_GAP_S, SEEK_STALE_PICTURE_MS,
  SHORT_GRACE_MS, START_GRACE_MS, STALL_PRESENTING_FPS, STASH_DRAIN_AUDIO_FRACTION, VIDEO_AHEAD_ENGAGE_AUDIO_S,
  VIDEO_AHEAD_RELEASE_AUDIO_S, VIDEO_AHEAD_TAIL_GUARD_S,
  VIDEO_LAG_COOLDOWN_MS, VIDEO_LAG_S, VIDEO_LAG_SUSTAIN_MS, VIDEO_PACKETS_WITHOUT_AUDIO, VIDEO_TAIL_GAP_S,
  audioCushionSeconds, audioTargetSeconds, burstSize, burstYieldEvery, decideResume, decoderQueueCaps,
  framesNeededToResume, isHeavySoftwareAudio, pictureFloor, rateFactor, stallThresholdMs, videoQueueCapFrames,
} from './pump_decisions';
import { messageOf } from '../message_of';

const log = createLogger('VexiPlayer');

const FATAL_READ_ERRORS = ['out of bounds memory access', 'memory access out of bounds', 'RuntimeError', 'Aborted()',
  'Invalid packet size', 'Invalid typed array length', 'State may be corrupted'];
export const CORRUPT_STREAM_MESSAGE = 'Playback error: corrupt data stream';
/** Demuxer errors in a row, with no packet between them, after which the readable data is taken to end. */
const DEMUX_ERRORS_TO_GIVE_UP = 3;

const DECODER_STUCK_MS = 5_000;
const AUDIO_DESYNC_COOLDOWN_MS = 5_000;
const HEALTHY_RESET_MS = 10_000;
const STALL_RESUME_GRACE_MS = 500;


function corruptFile(error: unknown): Error {
  return new Error(`The file is corrupt: nothing of it can be read (${messageOf(error)})`);
}

export class Pump {
  _videoAheadActive = false;
  eofReached = false;
  eofSince = 0;
  _eofFlushRequested = false;
  _eofFlushSeq = 0;
  _eofFlushSettledSeq = 0;
  _eofPictureDrainSince = 0;
  _audioPlayedOutSince = 0;
  _stallStartTime = 0;
  _stallStartFrames = 0;
  _stallResumeAt = 0;
  _resumeToPlayPending = false;
  _foregroundRecoveryAt = 0;
  _lastDesyncSeekTime = 0;
  _videoLagSince = 0;
  _videoLagHealthySince = 0;
  _lastVideoLagResyncAt = 0;
  _videoLagResyncs = 0;
  _lagFpsBase = 0;
  _lagFpsAt = 0;
  _lagFpsAchieved = -1;
  _lagWindowSamples = 0;
  _lagWindowStarved = 0;
  _lagLastSampleAt = 0;
  private lagOutrunLogged = false;
  _decoderStuckSince = 0;
  _loopPrerolling = false;
  _loopPrerollFrames: DecodedFrame[] = [];
  _loopWithSound = false;
  _loopSeamDrySince = 0;
  private bursting = false;
  private chainBroken = false;
  private skipRasl = false;
  private stashDroppedForSession = -1;
  private stashDroppedForGate = false;
  private audioReachedLogged = false;
  private frameId: number | null = null;
  private postSeekLogged = false;

  private readonly b: BufferingState;

  constructor(private readonly p: VexiPlayer) {
    this.b = p.buffering;
  }

  private now(): number {
    return this.p.scheduler.now();
  }

  // ---- scheduling ----------------------------------------------------------

  start(): void {
    this.stop();
    this.processLoop();
  }

  stop(): void {
    if (this.frameId !== null) this.p.scheduler.cancelFrame(this.frameId);
    this.frameId = null;
  }

  /** One pump step; it re-schedules itself while there is something to move. */
  processLoop(): void {
    const p = this.p;
    const s = p.seeker;
    if (p.destroyed || !(p.isState('playing', 'buffering') || s.waitingForVideoSync)) return;
    const session = s.seekSessionId;
    if (this.frameId === null || !p.isPictureHidden()) {
      this.stop();
      this.frameId = p.scheduler.requestFrame(() => {
        this.frameId = null;
        this.processLoop();
      });
    }
    if (!p.demuxer) return;
    void this.step(session).catch((error) => log.error('Pump step failed', error));
  }

  // ---- queue helpers -------------------------------------------------------

  resetChain(): void {
    this.chainBroken = false;
    this.skipRasl = false;
    this.stashDroppedForGate = false;
    this.audioReachedLogged = false;
  }

  clearEndOfStream(): void {
    this.lastReadEnd = Number.NEGATIVE_INFINITY;
    this.readableEnd = Number.POSITIVE_INFINITY;
    this.eofReached = false;
    this.eofSince = 0;
    this._eofFlushRequested = false;
    this._eofPictureDrainSince = 0;
    this._audioPlayedOutSince = 0;
    this.p.audioRenderer.clearEndOfStream();
  }

  clearLagTimers(): void {
    this._videoLagSince = 0;
  }

  discardLoopPreroll(): void {
    for (const frame of this._loopPrerollFrames) frame.close();
    this._loopPrerollFrames = [];
    if (this._loopPrerolling && this._loopWithSound) this.p.audioRenderer.cancelLoopPass();
    this._loopPrerolling = false;
  }

  releaseHeldFrames(): void {
    this.discardLoopPreroll();
    this.b.dropRead();
  }

  /** The audio held back while a seek waited for its picture goes to the decoder. */
  submitHeldAudio(): void {
    const held = this.b.heldAudio;
    this.b.heldAudio = [];
    for (const packet of held) this.p.audioDecoder.decode(packet.data, packet.timestamp, packet.keyframe);
  }

  // ---- prebuffer -----------------------------------------------------------

  async prebuffer(): Promise<void> {
    const p = this.p;
    const video = p.activeVideoTrack();
    const audio = p.trackManager.getActiveAudioTrack();
    const started = this.now();
    let frames = 0;
    let audioSeconds = 0;
    let read = 0;
    let eof = false;
    let cap = PREBUFFER_MAX_PACKETS;
    // The picture at the start is decoded while the prebuffer reads on: its packets go to the
    // decoder as they come, in order, while it has room; from the first that has none they wait here.
    let decodeAhead = this.mayDecodeAtLoad();
    if (decodeAhead) {
      this.loadPictureSession = p.seeker.seekSessionId;
      this.b.seekTargetTime = p.startTime;
    }
    while (true) {
      const videoDone = !video || frames >= PREBUFFER_VIDEO_FRAMES;
      const audioDone = !audio || audioSeconds >= PREBUFFER_AUDIO_SECONDS;
      if (videoDone && audioDone) break;
      if (audioDone && cap === PREBUFFER_MAX_PACKETS) cap = Math.min(PREBUFFER_MAX_PACKETS, read + PREBUFFER_VIDEO_SEARCH_PACKETS);
      if (read >= cap) break;
      const elapsed = this.now() - started;
      if (elapsed >= PREBUFFER_MAX_WALL_MS) {
        log.warn(`Prebuffer wall-clock timeout after ${Math.round(elapsed)}ms`);
        break;
      }
      let packet: Packet | null;
      try {
        packet = await this.readPacket();
      } catch (error) {
        // Nothing readable at all: the load fails (a damaged file); else playback reads on later.
        if (!this.packetsEverRead && !(error instanceof SupersededCall)) {
          if (++this.demuxErrorsInARow >= DEMUX_ERRORS_TO_GIVE_UP) throw corruptFile(error);
          continue;
        }
        log.warn('Prebuffer demux error, aborting prebuffer', error);
        break;
      }
      if (p.destroyed) return;
      if (!packet) {
        eof = true;
        break;
      }
      read++;
      if (video && packet.streamIndex === video.id) {
        frames++;
        decodeAhead &&= !this.pressure().pictureFull;
        if (decodeAhead) {
          this.routeVideo(packet, false);
          continue;
        }
      } else if (audio && packet.streamIndex === audio.id) audioSeconds += packetSeconds(packet);
      this.b.prebuffered.push(packet);
    }
    this.markLoadPosition();
    log.info(`Prebuffer complete: stashed=${read}, video=${frames}, audio=${audioSeconds.toFixed(2)}s, eof=${eof}`);
  }

  /** The load decodes its first picture ahead where a browser decoder takes the packets (no engine calls between reads). */
  private mayDecodeAtLoad(): boolean {
    const p = this.p;
    return p.videoDecoder !== null && !p.videoDecoder.isSoftware && p.hasPicture() && !p.isPictureHidden();
  }

  /** The engine's call count, the packets held and the seek generation when all read from the load position was last held. */
  private prebufferMark: { calls: number; packets: number; session: number } | null = null;
  /** The seek generation whose pictures decoded from the load position are kept (-1: none). */
  private loadPictureSession = -1;

  /**
   * Whether the demuxer still stands where the load left it: no engine call and no seek, resync or
   * realignment since the prebuffer ended, which still holds every packet it kept.
   */
  standsAtLoadPosition(): boolean {
    const mark = this.prebufferMark;
    return mark !== null && mark.calls === this.p.engineCalls.callsStarted && mark.packets === this.b.prebuffered.length
      && mark.session === this.p.seeker.seekSessionId;
  }

  /** What the demuxer read from the load position is all still held (after the prebuffer, at a paused landing there). */
  markLoadPosition(): void {
    const p = this.p;
    this.prebufferMark = { calls: p.engineCalls.callsStarted, packets: this.b.prebuffered.length, session: p.seeker.seekSessionId };
  }

  /** Pictures are decoded from the load position for its landing (or the first play after a paused one there). */
  private decodesFromLoad(): boolean {
    const p = this.p;
    return (this.loadPictureSession === p.seeker.seekSessionId && p.isState('loading', 'ready', 'seeking')) || p.seeker.holdsAtLoad();
  }

  /** A landing at the load position (generation `session`) takes over what the load read and decoded. */
  carryLoadPosition(session: number): void {
    if (this.prebufferMark) this.prebufferMark.session = session;
    if (this.loadPictureSession >= 0) this.loadPictureSession = session;
  }

  /** One demuxer read, marked in flight so nothing repositions the engine under it. */
  private readPacket(stillWanted: () => boolean = () => true): Promise<Packet | null> {
    const demuxer = this.p.demuxer;
    if (!demuxer) return Promise.resolve(null);
    return this.p.engineCalls.run(() => demuxer.readPacket(), stillWanted).then((packet) => {
      if (packet) {
        this.demuxErrorsInARow = 0;
        this.packetsEverRead = true;
        const end = packet.timestamp + (packet.duration > 0 ? packet.duration : 0);
        if (end > this.lastReadEnd) this.lastReadEnd = end;
      }
      return packet;
    });
  }

  /** Consecutive demuxer errors, and whether any packet was read at all. */
  private demuxErrorsInARow = 0;
  private packetsEverRead = false;
  /**
   * Packets of the picture or sound stream were read, went to their decoder (not skipped for a
   * hidden picture), and whether any picture or sound came out.
   */
  private streamPacketsRead = false;
  private decodersFed = false;
  private everDecoded = false;

  /** No packet of the picture or sound was read, or those fed to the decoders gave nothing. */
  private nothingDecoded(): boolean {
    return !this.everDecoded && (this.decodersFed || !this.streamPacketsRead);
  }

  /** A decoder handed out a picture or a block of sound. */
  noteDecoded(): void {
    this.everDecoded = true;
  }
  /** Media time where the packets read since the last seek end. */
  private lastReadEnd = Number.NEGATIVE_INFINITY;
  /** Where the readable data ends when the demuxer could not read on (+Infinity: the medium's end). */
  private readableEnd = Number.POSITIVE_INFINITY;

  // ---- one step ------------------------------------------------------------

  private async step(session: number): Promise<void> {
    const p = this.p;
    const s = p.seeker;
    const audio = p.audioRenderer;

    // Rate-change hold: the output rebuffers around rate changes.
    if (audio.isRebuffering() && p.isState('playing')) {
      this.enterBuffering(true);
      log.info('Entered buffering state for playback rate change');
    }
    if (p.isState('buffering') && p.wasPlayingBeforeRebuffer && !this._resumeToPlayPending) this.checkResume();
    if (session !== s.seekSessionId || p.destroyed) return;

    p.source?.updatePreloadPosition(p.clock.getTime(), p.getDuration() + p.startTime);
    p.emit('timeUpdate', p.getCurrentTime());

    if (p.isState('playing')) {
      this.holdClockToSoundlessPicture();
      this.detectStall();
      this.correctDrift();
    }
    if (session !== s.seekSessionId || !p.isState('playing', 'buffering') && !s.waitingForVideoSync) return;

    // One burst at a time: a burst yields between packets, and a step meanwhile only checks.
    if (p.engineCalls.inFlight || this.bursting) return;
    s.maybeApplyPendingRate();
    if (this._loopPrerolling) {
      if (this.tryLoopWrap()) return;
      if (this._loopPrerollFrames.length >= LOOP_PREROLL_MAX_FRAMES) return;
    }
    if (this.eofReached && !this._loopPrerolling) {
      this.handleEndOfMedium();
      if (this.b.stash.length === 0) return;
    }
    if (this.backpressured()) return;
    await this.burst(session);
  }

  // ---- buffering -----------------------------------------------------------

  /** Playback waits for its buffers: the clock stops, the picture holds, the resume check runs. */
  enterBuffering(selfInflicted: boolean, queueWait = false): void {
    const p = this.p;
    p.wasPlayingBeforeRebuffer = true;
    this.b.markBufferingEntry(this.now(), selfInflicted, queueWait);
    p.clock.pause();
    p.stateManager.setState('buffering');
    p.videoRenderer?.stopPresentationLoop();
  }

  /**
   * The sound has evidently stopped while the picture reads on: 180 video packets, or more than
   * 6 s of video, since the last audio packet. Nothing is stashed to reach sound that is not there.
   */
  private soundStopped(): boolean {
    const b = this.b;
    return b.lastAudioPacketPts >= 0
      && (b.videoPacketsSinceAudio >= VIDEO_PACKETS_WITHOUT_AUDIO || b.lastVideoPacketPts - b.lastAudioPacketPts > VIDEO_TAIL_GAP_S);
  }

  private audioExpected(): boolean {
    const p = this.p;
    const track = p.trackManager.getActiveAudioTrack();
    if (!track || p.disableAudio || p.inVideoOnlyTail() || p.audioRenderer.isStreamEnded()) return false;
    if (this.b.videoPacketsSinceAudio >= VIDEO_PACKETS_WITHOUT_AUDIO) return false;
    const cap = this.pictureCap(false);
    const nothingAudible = p.audioRenderer.getBufferedDuration() <= 0;
    if (this.b.lastAudioPacketPts < 0 && (p.videoRenderer?.getQueueSize() ?? 0) >= cap && nothingAudible) return false;
    return true;
  }

  private soundIsBound(audioExpected: boolean): boolean {
    const p = this.p;
    return p._bindAV && audioExpected && p.hasPicture() && !p.isPictureHidden() && !p.audioRenderer.isDroppingAudio()
      && !p.inAudioOnlyTail() && !this.b.soundCarryingAlone;
  }

  private pictureIsPlayback(): boolean {
    const p = this.p;
    return p.activeVideoTrack() !== null && !p.inAudioOnlyTail() && !p._audioOnly && !p.isPictureHidden() && !p.hasPlayableAudio();
  }

  private checkResume(): void {
    const p = this.p;
    const now = this.now();
    const expected = this.audioExpected();
    const track = p.trackManager.getActiveAudioTrack();
    const softwareAudio = p.audioDecoder.usesSoftware;
    const heavy = isHeavySoftwareAudio(track?.codec, softwareAudio);
    const cushion = audioCushionSeconds(this.b.selfInflicted, this.b.primingAudio || heavy, softwareAudio && !!track);
    // At the end of the medium nothing more comes: what is buffered is all there is.
    const audioReady = !expected || p.audioRenderer.getBufferedDuration() > cushion || this.eofReached;
    const bound = this.soundIsBound(expected);
    const playback = this.pictureIsPlayback();
    const strict = bound || playback || this.b.queueWait;
    const needed = framesNeededToResume(p.videoFps(), strict);
    const queued = p.videoRenderer?.getQueueSize() ?? 0;
    const videoReady = !p.videoRenderer || p.inAudioOnlyTail() || this.b.soundCarryingAlone || queued >= needed || !p.hasPicture() ||
      this.pictureDrainedAtEnd();
    const decision = decideResume({
      elapsedMs: now - this.b.entryTime, selfInflicted: this.b.selfInflicted, supplyFine: this.b.supplyFine,
      audioReady, videoReady, audioExpected: expected, bound, pictureIsPlayback: playback,
      queueWait: this.b.queueWait, primingAudio: this.b.primingAudio, framesQueued: queued,
    });
    if (!decision.resume) return;
    if (decision.gaveUp) log.warn(`Bound stall gave up after ${Math.round(now - this.b.entryTime)}ms — audioReady=${audioReady} videoReady=${videoReady}`);
    this.b.primingAudio = false;
    this.b.selfInflicted = false;
    this.b.supplyFine = false;
    this.b.queueWait = false;
    this._stallResumeAt = now;
    this._stallStartTime = 0;
    p.stateManager.setState('paused');
    this._resumeToPlayPending = true;
    p.wasPlayingBeforeRebuffer = false;
    p.audioRenderer.resumeFromBuffering();
    log.info('Buffers refilled, resuming playback');
    this.b.suppressSeekSpinner = false;
    p.play().catch((error) => log.error('Failed to resume playback after rebuffering:', error))
      .finally(() => { this._resumeToPlayPending = false; });
  }

  /** A picture without sound may not fall behind the clock by more than 0.25 s. */
  private holdClockToSoundlessPicture(): void {
    const p = this.p;
    if (!this.pictureIsPlayback() || !p.videoRenderer) return;
    const last = p.videoRenderer.getLastPresentedTime();
    if (last >= 0 && p.clock.getTime() > last + 0.25 && !this.eofReached) p.clock.seek(last);
  }

  private detectStall(): void {
    const p = this.p;
    const s = p.seeker;
    const now = this.now();
    const audio = p.audioRenderer;
    const dropping = audio.isDroppingAudio();
    const track = p.trackManager.getActiveAudioTrack();
    const bound = p._bindAV && !p.disableAudio && !p._audioOnly && !dropping && track !== null;
    const end = p.getDuration() + p.startTime;
    if (s.waitingForVideoSync || p.isPictureHidden()) return;
    if (this.eofReached && !(bound && p.clock.getTime() < end - 3)) {
      this._stallStartTime = 0;
      return;
    }
    const renderer = p.videoRenderer;
    const pictureStarved = p.hasPicture() && (renderer?.getQueueSize() ?? 0) === 0;
    const audioActive = track !== null && !dropping;
    const buffered = audio.getBufferedDuration();
    const audioLow = !audioActive || buffered < 0.05;
    if (audioActive && p.inVideoOnlyTail() && !audio.isStreamEnded()) {
      log.info('Playhead has passed the end of the audio track — the picture carries playback from here');
      audio.endOfStream();
    }
    const ended = audio.isStreamEnded();
    const underrun = audioActive && !ended && now - this._foregroundRecoveryAt > 3_000 && audio.isUnderrunning(500);
    const audioEmpty = audioActive && !ended && buffered < 0.05;
    const playback = this.pictureIsPlayback();
    // The play that follows a stall resume gets its own short grace, counted from the resume.
    const afterResume = (bound || playback) && this._stallResumeAt > 0 && now - this._stallResumeAt < START_GRACE_MS;
    const graceMs = afterResume ? STALL_RESUME_GRACE_MS : START_GRACE_MS;
    const playedFrom = afterResume ? this._stallResumeAt : p._playStartTime;
    const sincePlay = playedFrom > 0 ? now - playedFrom : 0;
    const inStartGrace = sincePlay < graceMs;
    const inShortGrace = sincePlay < Math.min(graceMs, SHORT_GRACE_MS);
    const decoder = p.videoDecoder;
    const recovering = !!decoder?.isRecentlyRecovering && !(bound && (decoder?.keyframeWaitMs ?? 0) > 1_500);
    const pictureStall = pictureStarved && (audioLow || p._bindAV) && !recovering && (decoder?.msSinceLastFrame ?? Infinity) >= 400
      && !inStartGrace && !p.inAudioOnlyTail() && !this.b.soundCarryingAlone;
    const audioStall = !inShortGrace && (underrun || (p._bindAV && audioEmpty));
    if (!pictureStall && !audioStall) {
      this._stallStartTime = 0;
      return;
    }
    const presented = renderer?.getFrameStats().presented ?? 0;
    if (this._stallStartTime === 0) {
      this._stallStartTime = now;
      this._stallStartFrames = presented;
      return;
    }
    const elapsed = now - this._stallStartTime;
    const threshold = stallThresholdMs({ audioStall, pictureStarved, rate: p.clock.playbackRate, fps: p.videoFps() });
    if (pictureStall && !audioStall && elapsed > 0 && ((presented - this._stallStartFrames) * 1000) / elapsed >= STALL_PRESENTING_FPS) {
      this._stallStartTime = now;
      this._stallStartFrames = presented;
      return;
    }
    if (elapsed <= threshold) return;
    if (underrun) log.warn('Stall detected: audio underrunning for 500ms (decode behind realtime), entering buffering state');
    else if (audioStall) log.warn('Stall detected: audio buffer empty and bound to video, entering buffering state');
    else log.warn('Stall detected: buffers empty for 500ms, entering buffering state');
    const recent = (at: number, window: number) => at > 0 && now - at < window;
    const selfInflicted = recent(this.b.lastRateChangeAt, SELF_INFLICTED_STALL_WINDOW_MS) || recent(this.b.lastSeekResumeAt, SELF_INFLICTED_STALL_WINDOW_MS)
      || recent(this.b.lastAudioSwitchAt, SELF_INFLICTED_STALL_WINDOW_MS) || recent(this.b.lastVideoCatchUpAt, 4_500);
    this._stallStartTime = 0;
    this.enterBuffering(selfInflicted);
    this.b.supplyFine = true; // a file source always has its supply
    p.audioRenderer.suspendForBuffering();
  }

  private correctDrift(): void {
    const p = this.p;
    const s = p.seeker;
    const now = this.now();
    const rateIsOne = Math.abs(p.clock.playbackRate - 1) <= 0.01;
    const sincePlay = p._playStartTime > 0 ? now - p._playStartTime : 0;
    if (!rateIsOne || sincePlay < START_GRACE_MS || this._loopPrerolling || !p.videoRenderer) return;
    const audio = p.audioRenderer;
    const a = audio.getAudioClock();
    const v = p.videoRenderer.getCurrentTime();
    const soundLeft = !audio.isStreamEnded() && !p.inVideoOnlyTail();
    if (soundLeft && !audio.isDroppingAudio() && a >= 0 && v > 0) {
      const gap = v - a;
      if (gap > SEEK_STALE_PICTURE_GAP_S && now - this.b.lastSeekResumeAt < SEEK_STALE_PICTURE_MS) {
        log.debug(() => `Ignoring a ${gap.toFixed(2)}s A/V gap ${Math.round(now - this.b.lastSeekResumeAt)}ms after a seek — video=${v}s is a frame from before it, not drift`);
      } else if (gap > 0.5 && now - this._lastDesyncSeekTime > AUDIO_DESYNC_COOLDOWN_MS && audio.getMaxScheduledMediaTime() <= v - 0.1) {
        this._lastDesyncSeekTime = now;
        const to = Math.max(v - p.startTime, p.getCurrentTime());
        log.warn(`Audio desync detected: video=${v}s, audio=${a}s, behind=${Math.round(gap * 1000)}ms — pulling audio forward to ${to}s`);
        void s.seek(to, { internal: true, suppressSpinner: true, preservePlaying: true });
        return;
      }
    }
    if (p._audioOnly || p.isPictureHidden() || !p.hasPicture() || p.videoRenderer.isDecodeBound() || !(a >= 0) || !soundLeft || p.inAudioOnlyTail()) return;
    if (!this.pictureKeepsUp()) {
      this._videoLagSince = 0;
      if (!this.lagOutrunLogged && this._lagFpsAchieved >= 0) {
        this.lagOutrunLogged = true;
        log.info(`Picture is being outrun (~${Math.round(this._lagFpsAchieved)}fps presented) — not chasing it; the sound carries on and the picture runs at what it can`);
      }
      return;
    }
    const lag = a - v;
    if (lag < VIDEO_LAG_S) {
      this._videoLagSince = 0;
      if (this._videoLagHealthySince === 0) this._videoLagHealthySince = now;
      if (now - this._videoLagHealthySince > HEALTHY_RESET_MS) this._videoLagResyncs = 0;
      return;
    }
    this._videoLagHealthySince = 0;
    if (now - this.b.lastSeekResumeAt <= 2_000 || now - this.b.lastRateChangeAt <= RATE_CHANGE_SETTLE_MS) return;
    if (this._videoLagSince === 0) this._videoLagSince = now;
    if (now - this._videoLagSince > VIDEO_LAG_SUSTAIN_MS && now - this._lastVideoLagResyncAt > VIDEO_LAG_COOLDOWN_MS && this._videoLagResyncs < MAX_VIDEO_LAG_RESYNCS) {
      this._videoLagResyncs++;
      this._lastVideoLagResyncAt = now;
      this._videoLagSince = 0;
      log.warn(`Picture ${Math.round(lag * 1000)}ms behind the sound (video=${v}s, audio=${a}s) — catching the picture up (attempt ${this._videoLagResyncs})`);
      void s.resyncVideoToAudio('Picture fell behind');
    }
  }

  /** The frame-rate sampler: does the picture present at least 0.6 x the track's rate? */
  private pictureKeepsUp(): boolean {
    const p = this.p;
    const now = this.now();
    const presented = p.videoRenderer?.getFrameStats().presented ?? 0;
    if (now - this._lagLastSampleAt > 400 || presented < this._lagFpsBase || this._lagFpsAt === 0) {
      this._lagFpsBase = presented;
      this._lagFpsAt = now;
      this._lagWindowSamples = 0;
      this._lagWindowStarved = 0;
    }
    this._lagLastSampleAt = now;
    this._lagWindowSamples++;
    const starved = (p.videoRenderer?.getQueueSize() ?? 0) === 0 && (p.videoDecoder?.queueSize ?? 0) === 0 && this.b.stash.length === 0;
    if (starved) this._lagWindowStarved++;
    if (now - this._lagFpsAt >= 1_000) {
      this._lagFpsAchieved = this._lagWindowStarved > 0.25 * this._lagWindowSamples ? -1 : ((presented - this._lagFpsBase) * 1000) / (now - this._lagFpsAt);
      this._lagFpsBase = presented;
      this._lagFpsAt = now;
      this._lagWindowSamples = 0;
      this._lagWindowStarved = 0;
    }
    const fps = p.activeVideoTrack()?.frameRate || 24;
    return this._lagFpsAchieved < 0 || this._lagFpsAchieved >= 0.6 * fps;
  }

  // ---- backpressure and bursts ---------------------------------------------

  private postSeek(): boolean {
    return this.b.justSeeked && this.now() - this.b.seekTime < POST_SEEK_THROTTLE_MS;
  }

  private pictureCap(postSeek: boolean): number {
    const p = this.p;
    const video = p.activeVideoTrack();
    return videoQueueCapFrames({
      width: video?.width ?? 0, height: video?.height ?? 0, fps: video?.frameRate ?? 0, postSeek,
      software: p.isSoftwareDecoding(), factor: rateFactor(p.clock.playbackRate, p.seeker._pendingRate), mobile: p.onMobile,
    });
  }

  private pressure() {
    const p = this.p;
    const s = p.seeker;
    const postSeek = this.postSeek();
    const software = p.isSoftwareDecoding();
    const caps = decoderQueueCaps(software, postSeek || s.waitingForVideoSync);
    const factor = rateFactor(p.clock.playbackRate, s._pendingRate);
    const target = audioTargetSeconds(software, postSeek, factor);
    const cap = this.pictureCap(postSeek);
    const held = (p.videoRenderer?.getQueueSize() ?? 0) + this._loopPrerollFrames.length;
    const hidden = p.isPictureHidden();
    const buffered = p.audioRenderer.getBufferedDuration();
    const track = p.trackManager.getActiveAudioTrack();
    const muxedAudio = !p.disableAudio;
    const audioWanted = track !== null && !p.audioRenderer.isStreamEnded() && !this.soundStopped();
    const starving = muxedAudio && audioWanted && p.audioRenderer.getMaxScheduledMediaTime() > 0 && buffered < 0.1;
    const videoQueue = p.videoDecoder?.queueSize ?? 0;
    // Pictures decoded from the load position may be held through a paused start: a few suffice.
    const loadFull = this.decodesFromLoad() && held + videoQueue >= LOAD_PICTURES_AHEAD;
    const pictureFull = (!hidden && held > cap) || videoQueue > caps.video || loadFull;
    const dropped = p.audioRenderer.isDroppingAudio();
    const audioStarvedBehindPicture = !dropped && pictureFull && starving;
    if (buffered < Math.min(VIDEO_AHEAD_ENGAGE_AUDIO_S, 0.5 * target)) this._videoAheadActive = true;
    else if (buffered >= Math.min(VIDEO_AHEAD_RELEASE_AUDIO_S, 0.9 * target)) this._videoAheadActive = false;
    const end = p.getDuration() + p.startTime;
    const stashVideo = p.isState('playing') && !this.eofReached && (end <= 0 || p.clock.getTime() < end - VIDEO_AHEAD_TAIL_GUARD_S)
      && muxedAudio && audioWanted && !dropped && !hidden && pictureFull && this.b.stashHasRoom() && this._videoAheadActive
      && this.b.prebuffered.length === 0;
    const floor = pictureFloor(cap);
    const pictureLow = p.hasPicture() && held <= floor && held < cap && videoQueue <= floor && this.b.stash.length === 0;
    const stashDrainable = this.b.stash.length > 0 && held <= cap;
    return { postSeek, software, caps, target, cap, held, hidden, buffered, muxedAudio, audioWanted, videoQueue, pictureFull, loadFull,
      audioStarvedBehindPicture, stashVideo, pictureLow, stashDrainable };
  }

  private backpressured(): boolean {
    const p = this.p;
    const s = p.seeker;
    const x = this.pressure();
    const now = this.now();
    if (x.videoQueue > x.caps.video && x.held === 0) {
      if (this._decoderStuckSince === 0) this._decoderStuckSince = now;
      else if (now - this._decoderStuckSince > DECODER_STUCK_MS) {
        log.warn(`Video decoder stuck for 5s (queue=${x.videoQueue}, output=0), flushing`);
        this._decoderStuckSince = 0;
        void p.videoDecoder?.flush();
        this.b.dropStash();
      }
    } else this._decoderStuckSince = 0;
    const free = !x.hidden && !x.audioStarvedBehindPicture && !x.stashVideo;
    const catchUpPending = this.b.videoResumeTarget >= 0;
    const bufferingWithPicture = p.isState('buffering') && p.hasPicture();
    // Audio held for a seek's picture counts too, so a picture that never comes cannot make the
    // pump read the whole file into memory.
    const level = x.buffered + this.b.heldAudioSeconds();
    this.b.audioFarAhead = level > AUDIO_CARVEOUT_MAX_MULT * x.target && p.trackManager.getActiveAudioTrack() !== null;
    const audioFull = level > x.target && (!(catchUpPending || bufferingWithPicture) || level > AUDIO_CARVEOUT_MAX_MULT * x.target);
    const blocked = (free && x.videoQueue > x.caps.video)
      || (p.audioDecoder.queueSize > x.caps.audio)
      || (audioFull && !x.stashDrainable && !x.pictureLow && p.trackManager.getActiveAudioTrack() !== null)
      // Sound this far ahead is read-ahead enough, whatever the picture needs.
      || this.b.audioFarAhead
      || (free && x.held > x.cap)
      || x.loadFull;
    if (blocked && s.waitingForVideoSync) {
      log.debug(() => `Backpressure during sync: videoDecoder=${x.videoQueue}, videoBuffered=${x.held}`);
      if (audioFull || this.b.audioFarAhead) s.readAheadFullWithoutKeyframe();
    }
    return blocked;
  }

  private async burst(session: number): Promise<void> {
    const p = this.p;
    const s = p.seeker;
    const x = this.pressure();
    const fps = p.activeVideoTrack()?.frameRate || 30;
    if (!x.postSeek && this.b.justSeeked) {
      this.b.justSeeked = false;
      if (!this.postSeekLogged) log.debug('Post-seek throttle period ended');
      this.postSeekLogged = true;
    }
    const sincePlay = p._playStartTime > 0 ? this.now() - p._playStartTime : 0;
    const size = burstSize({
      fps, postSeek: x.postSeek, audioActive: p.trackManager.getActiveAudioTrack() !== null, bufferedAudio: x.buffered,
      queuedFrames: x.held, softwareVideo: x.software, softwareAudio: p.audioDecoder.usesSoftware,
      inStartGrace: sincePlay < START_GRACE_MS, audioDropped: p.audioRenderer.isDroppingAudio(),
      waitingForKeyframe: p.videoDecoder?.isWaitingForKeyframe ?? false,
    });
    const yieldEvery = burstYieldEvery(fps, x.postSeek, x.software, s.waitingForVideoSync && !s.seekingToKeyframe && !x.software);
    const demuxGeneration = p.demuxer;
    this.bursting = true;
    try {
      for (let n = 0; n < size; n++) {
        if (session !== s.seekSessionId || p.destroyed || p.demuxer !== demuxGeneration) return;
        const y = this.pressure();
        if (this.eofReached && this.b.stash.length === 0) break;
        if (this._loopPrerolling && this._loopPrerollFrames.length + (p.videoDecoder?.queueSize ?? 0) >= LOOP_PREROLL_MAX_FRAMES) break;
        if (!p.trackManager.getActiveAudioTrack() && y.held > 60) break;
        if ((y.videoQueue > y.caps.video || y.loadFull) && !y.audioStarvedBehindPicture && !y.stashVideo) break;
        if (p.audioDecoder.queueSize > y.caps.audio && this.b.prebuffered.length === 0) break;
        if (n > 0 && n % yieldEvery === 0) {
          await p.scheduler.yieldTask();
          if (session !== s.seekSessionId || p.destroyed) return;
        }
        if (s.holdsAtLoad()) break;
        const [packet, fromStash] = await this.nextPacket(session, y.cap, y.target);
        if (session !== s.seekSessionId || p.destroyed) return;
        if (packet === undefined) break;
        if (packet === null) {
          this.markEndOfStream();
          if (this.b.stash.length === 0) break;
          continue;
        }
        if (!this.routePacket(packet, fromStash)) break;
      }
    } catch (error) {
      if (!(error instanceof SupersededCall)) this.handleReadError(error, demuxGeneration);
    } finally {
      this.bursting = false;
      this.decodeAudioBatch();
    }
  }

  /** The next packet: prebuffered first, then the stash when it may drain, else the demuxer. */
  private async nextPacket(session: number, cap: number, target: number): Promise<[Packet | null | undefined, boolean]> {
    const p = this.p;
    const s = p.seeker;
    const decoder = p.videoDecoder;
    if ((decoder?.isWaitingForKeyframe || this.b.prebuffered.length > 0) && !this.stashDroppedForGate && this.b.stash.length > 0) {
      this.stashDroppedForGate = true;
      this.b.dropStash();
      this.chainBroken = true;
    }
    if (s.waitingForVideoSync && this.stashDroppedForSession !== s.seekSessionId) {
      this.stashDroppedForSession = s.seekSessionId;
      this.b.dropStash();
    }
    if (this.b.prebuffered.length > 0) return [this.b.prebuffered.shift()!, false];
    const held = p.videoRenderer?.getQueueSize() ?? 0;
    const audioOk = this.eofReached || p.trackManager.getActiveAudioTrack() === null || this.soundStopped()
      || p.audioRenderer.getBufferedDuration() >= STASH_DRAIN_AUDIO_FRACTION * target;
    // A full stash drains even while the sound is low, and nothing is read until it has room:
    // its caps hold on every road, also when the sound ends early and never refills.
    const full = !this.b.stashHasRoom();
    if (this.b.stash.length > 0 && (held <= cap || this.eofReached) && (audioOk || full)) {
      return [this.b.takeStashed()!, true];
    }
    if (this.eofReached || full) return [undefined, false];
    const packet = await this.readPacket(() => session === s.seekSessionId);
    if (session !== s.seekSessionId) return [undefined, false];
    return [packet, false];
  }

  private markEndOfStream(): void {
    const p = this.p;
    if (!this.eofReached) {
      this.eofReached = true;
      this.eofSince = this.now();
    }
    if (p.seeker.recoverFromEarlierKeyframe('EOF reached before finding keyframe after seek')) {
      // The demuxer goes back; the end of the file is not reached for this seek.
      this.eofReached = false;
      this.eofSince = 0;
      return;
    }
    p.seeker.endKeyframeSearch('EOF reached before finding keyframe after seek');
    if (p.seeker.waitingForVideoSync) {
      log.warn('EOF reached while waiting for seek sync, forcing completion');
      p.seeker.notifySeekCompletion(Math.max(this.b.seekTargetTime, 0), true);
    }
    if (this.b.stash.length === 0) log.debug('EOF reached');
  }

  /** Hands a packet to its decoder; false ends the burst. */
  private routePacket(packet: Packet, fromStash: boolean): boolean {
    const p = this.p;
    const video = p.activeVideoTrack();
    const audio = p.trackManager.getActiveAudioTrack();
    if (video && packet.streamIndex === video.id) {
      this.streamPacketsRead = true;
      return this.routeVideo(packet, fromStash);
    }
    if (audio && packet.streamIndex === audio.id) {
      this.streamPacketsRead = true;
      this.routeAudio(packet);
      return true;
    }
    const subtitle = p.trackManager.getActiveSubtitleTrack();
    if (subtitle && packet.streamIndex === subtitle.id) void p.subtitleDecoder.decode(packet.data, packet.timestamp, packet.keyframe, packet.duration);
    return true;
  }

  private routeVideo(packet: Packet, fromStash: boolean): boolean {
    const p = this.p;
    const s = p.seeker;
    if (!fromStash) {
      this.b.lastVideoPacketPts = packet.timestamp;
      this.b.videoPacketsSinceAudio++;
      if (packet.timestamp > p._videoTailStart + 0.5 && Number.isFinite(p._videoTailStart) && !this.eofReached) {
        log.info(`Video resumed at ${packet.timestamp.toFixed(2)}s, past the expected end of the picture — clearing the audio-only tail`);
        p._videoTailStart = Number.POSITIVE_INFINITY;
      }
      if (this.soundStopped() && !Number.isFinite(p._audioTailStart) && p.trackManager.getActiveAudioTrack()) {
        log.info(`No audio packet since ${this.b.lastAudioPacketPts.toFixed(2)}s while video reached ${packet.timestamp.toFixed(2)}s — the picture carries playback from there`);
        p._audioTailStart = this.b.lastAudioPacketPts;
      }
    }
    if (p._audioOnly) return true;
    const x = this.pressure();
    if (!fromStash && (this.b.stash.length > 0 || (x.stashVideo && this.b.stashHasRoom() && (x.held > x.cap || x.videoQueue > x.caps.video)))) {
      this.b.stashPacket(packet);
      return true;
    }
    if (x.hidden) return true;
    // Counted before the key-frame gates: a stream without one decodes to nothing too.
    this.decodersFed = true;
    if (x.audioStarvedBehindPicture && !packet.keyframe) {
      if (packet.disposable) return true;
      if (this.b.stashHasRoom()) {
        this.b.stashPacket(packet, fromStash);
        return !fromStash;
      }
      this.chainBroken = true;
      return true;
    }
    if (this.chainBroken) {
      if (!packet.keyframe) return true;
      this.chainBroken = false;
      this.skipRasl = !packet.isIdr;
    } else if (this.skipRasl && packet.isRasl) return true;
    else if (packet.keyframe) this.skipRasl = false;
    if (!s.acceptAfterSeek(packet.keyframe, packet.isIdr, packet.timestamp, packet.data.byteLength)) return true;
    // On the way to a seek's target nothing before it is shown: a picture no other refers to is
    // not decoded at all.
    if (s.waitingForVideoSync && packet.disposable && !packet.keyframe && packet.timestamp < this.b.seekTargetTime - 0.001) return true;
    if (this.b.rewindVideoUntilDts >= 0) {
      if (packet.dts <= this.b.rewindVideoUntilDts && (p.videoRenderer?.getQueueSize() ?? 0) > 4) return true;
      this.b.rewindVideoUntilDts = -1;
    }
    this.b.lastFedVideoDts = packet.dts;
    this.b.videoPacketsFed++;
    p.videoDecoder?.decode(packet.data, packet.timestamp, packet.keyframe, packet.dts, packet.isIdr, packet.isRasl, packet.disposable);
    return true;
  }

  private routeAudio(packet: Packet): void {
    const p = this.p;
    const s = p.seeker;
    const out = p.audioRenderer;
    if (this.b.lastVideoPacketPts >= 0 && packet.timestamp > this.b.lastVideoPacketPts + VIDEO_TAIL_GAP_S && p.activeVideoTrack()
      && !Number.isFinite(p._videoTailStart)) {
      log.info(`No video packet since ${this.b.lastVideoPacketPts.toFixed(2)}s while audio reached ${packet.timestamp.toFixed(2)}s — holding the last frame and playing the audio on`);
      p._videoTailStart = this.b.lastVideoPacketPts;
    }
    this.b.lastAudioPacketPts = packet.timestamp;
    this.b.videoPacketsSinceAudio = 0;
    this.decodersFed = true;
    if (Number.isFinite(p._audioTailStart) && packet.timestamp > p._audioTailStart) {
      log.info(`Audio resumed at ${packet.timestamp.toFixed(2)}s — that was a gap, not the end of the sound`);
      p._audioTailStart = Number.POSITIVE_INFINITY;
      out.clearEndOfStream();
    }
    if (this.b.rewindAudioFrom >= 0) {
      if (packet.timestamp < this.b.rewindAudioFrom) return;
      this.b.rewindAudioFrom = -1;
    }
    if (this.b.seekTargetTime >= 0 && packet.timestamp + (packet.duration || 0) < this.b.seekTargetTime) return;
    const noPictureToWait = !p.activeVideoTrack() || p.inAudioOnlyTail(this.b.seekTargetTime) || this.b.soundCarryingAlone;
    if (this.b.seekTargetTime >= 0 && !this.audioReachedLogged) {
      this.audioReachedLogged = true;
      log.debug(`Audio reached seek target: ${packet.timestamp}s (target: ${this.b.seekTargetTime}s)`);
      if (noPictureToWait && s.waitingForVideoSync) s.notifySeekCompletion(packet.timestamp);
    }
    if ((s.waitingForVideoSync && !noPictureToWait) || s.holdsAtLoad()) {
      this.b.heldAudio.push(packet);
      return;
    }
    if (this.b.seekTargetTime >= 0 && (noPictureToWait || this.b.videoResumeTarget >= 0)) this.b.seekTargetTime = -1;
    if (p.audioDecoder.canBatch()) this.b.audioBatch.push({ data: packet.data, pts: packet.timestamp });
    else p.audioDecoder.decode(packet.data, packet.timestamp, packet.keyframe);
  }

  private decodeAudioBatch(): void {
    let batch = this.b.audioBatch;
    this.b.audioBatch = [];
    const decoder = this.p.audioDecoder;
    while (batch.length > 0) {
      const consumed = decoder.decodeBatch(batch);
      if (consumed <= 0) return;
      batch = batch.slice(consumed);
    }
  }

  private handleReadError(error: unknown, generation: unknown): void {
    const p = this.p;
    if (generation !== p.demuxer) {
      log.debug('Demux error from a retired pipeline — ignoring');
      return;
    }
    const message = messageOf(error);
    log.error('Demux error', error);
    if (FATAL_READ_ERRORS.some((word) => message.includes(word))) {
      log.error('Fatal demux error detected, pausing playback');
      if (p.stateManager.canPause) p.pause();
      p.stateManager.setState('error');
      p.emit('error', new Error(CORRUPT_STREAM_MESSAGE));
      return;
    }
    // A demuxer that fails again and again without a packet between cannot read on (the data it
    // points to is damaged or missing): nothing read at all is a damaged file; else the medium ends
    // where the readable data ends.
    if (++this.demuxErrorsInARow < DEMUX_ERRORS_TO_GIVE_UP) return;
    this.demuxErrorsInARow = 0;
    if (!this.packetsEverRead) {
      p.failFatally(corruptFile(error));
      return;
    }
    log.warn(`The demuxer cannot read on (${message}); the medium ends here`);
    this.readableEnd = this.lastReadEnd;
    this.markEndOfStream();
  }

  // ---- decoded frames ------------------------------------------------------

  handleVideoFrame(frame: DecodedFrame): void {
    const p = this.p;
    const s = p.seeker;
    this.everDecoded = true;
    if (p.destroyed || p.isPictureHidden()) {
      frame.close();
      return;
    }
    if (this._loopPrerolling) {
      this._loopPrerollFrames.push(frame);
      return;
    }
    const t = frame.timestamp / 1e6;
    // Pictures decoded at the load are kept for the landing there, and after a paused one for the play.
    const fromLoad = this.decodesFromLoad();
    const live = p.isState('playing', 'buffering') || this._resumeToPlayPending || s.waitingForVideoSync || this.b.pictureOwedFrom >= 0 || fromLoad;
    if (!live || !p.videoRenderer) {
      frame.close();
      return;
    }
    if (s.waitingForVideoSync) {
      this.b.seekFrameProgressAt = this.now();
      this.b.seekFrameTime = t;
    }
    const pending = this.b.videoResumeTarget >= 0 ? this.b.videoResumeTarget : this.b.seekTargetTime >= 0 ? this.b.seekTargetTime : this.b.pictureOwedFrom;
    if (pending >= 0 && t < pending - 0.001) {
      frame.close();
      return;
    }
    if (this.b.videoResumeTarget >= 0) {
      if (this.b.soundCarryingAlone) log.info(`Picture rejoined at ${t.toFixed(2)}s`);
      this.b.soundCarryingAlone = false;
      this.b.videoResumeTarget = -1;
    }
    this.b.pictureOwedFrom = -1;
    if (s.waitingForVideoSync) s.notifySeekCompletion(t);
    this.b.seekTargetTime = -1;
    p.videoRenderer.queueFrame(frame);
  }

  // ---- end of the medium ---------------------------------------------------

  /** The end of the medium was read and the video decoder has handed out everything it held. */
  private pictureDrainedAtEnd(): boolean {
    return this.eofReached && this._eofFlushRequested && this._eofFlushSettledSeq === this._eofFlushSeq;
  }

  private handleEndOfMedium(): void {
    const p = this.p;
    const now = this.now();
    const renderer = p.videoRenderer;
    const decoder = p.videoDecoder;
    if (!this._eofFlushRequested && this.b.stash.length === 0 && this.b.prebuffered.length === 0 && !decoder?.isWaitingForKeyframe) {
      this._eofFlushRequested = true;
      const seq = ++this._eofFlushSeq;
      p.audioDecoder.drain();
      if (decoder) void decoder.drain().then(() => { this._eofFlushSettledSeq = seq; }, () => { this._eofFlushSettledSeq = seq; });
      else this._eofFlushSettledSeq = seq;
    }
    if (p._loopEnabled && !this._loopPrerolling && this.startLoopPreroll()) return;
    // Everything was read and handed out, and nothing decoded: no picture or sound is coming.
    // A drain that was asked for has handed out everything; without one the decoder never got a key frame.
    const decoderEmpty = (decoder?.queueSize ?? 0) === 0
      && (this._eofFlushRequested ? this.pictureDrainedAtEnd() : (decoder?.isWaitingForKeyframe ?? true));
    const nothingLeft = this.b.stash.length === 0 && this.b.prebuffered.length === 0 && this.b.heldAudio.length === 0;
    if (this.nothingDecoded() && decoderEmpty && nothingLeft && p.audioDecoder.queueSize === 0) {
      this.endMedium();
      return;
    }

    const duration = p.getDuration();
    const end = Math.min(duration + p.startTime, this.readableEnd);
    const clock = p.clock.getTime();
    const atEnd = duration <= 0 || clock >= end - 0.5;
    const audio = p.audioRenderer;
    const track = p.trackManager.getActiveAudioTrack();
    const video = p.activeVideoTrack();
    const lastAudio = this.b.lastAudioPacketPts >= 0 ? this.b.lastAudioPacketPts : Math.min(p._audioTailStart, this.b.audioReadPassStart);
    if (track && video && Number.isFinite(lastAudio) && duration > 0 && end - lastAudio > AUDIO_TAIL_GAP_S && !Number.isFinite(p._audioTailStart)) {
      p._audioTailStart = lastAudio;
      if (this.b.lastAudioPacketPts >= 0) log.info(`Sound ends at ${lastAudio.toFixed(2)}s of a ${duration.toFixed(2)}s file — the picture carries playback from there`);
      else log.info(`No sound anywhere from ${lastAudio.toFixed(2)}s to the end of a ${duration.toFixed(2)}s file — the picture carries playback from there`);
    }
    const queued = renderer?.getQueueSize() ?? 0;
    // The pictures the decoder held back come out of the end-of-stream drain: a clip shorter than
    // the decoder's delay (a single picture) has nothing to show before it.
    const drained = !this._eofFlushRequested || this.pictureDrainedAtEnd();
    if (!track || p.disableAudio || p.inVideoOnlyTail()) {
      if (!atEnd) return;
      if (queued === 0 && drained && (decoder?.msSinceLastFrame ?? Infinity) >= EOF_PICTURE_SETTLE_MS) {
        this.endMedium();
        return;
      }
      if (queued > 0) {
        if (this._eofPictureDrainSince === 0) this._eofPictureDrainSince = now;
        else if (now - this._eofPictureDrainSince > EOF_PICTURE_DRAIN_MS) {
          log.warn(`EOF watchdog: ${queued} frame(s) never came due; ending`);
          this.endMedium();
        }
      }
      return;
    }
    const decodersEmpty = (decoder?.queueSize ?? 0) === 0 && p.audioDecoder.queueSize === 0;
    const scheduledEnd = audio.getMaxScheduledMediaTime();
    const playedOut = (scheduledEnd > 0 && clock >= scheduledEnd - 0.1) || clock >= end - 0.25;
    if (playedOut && this._audioPlayedOutSince === 0) this._audioPlayedOutSince = now;
    const soundEnd = this.b.lastAudioPacketPts >= 0 ? this.b.lastAudioPacketPts : scheduledEnd;
    const soundEndsEarly = decodersEmpty && scheduledEnd > 0 && video !== null && end > soundEnd + AUDIO_TAIL_GRACE_S;
    if (soundEndsEarly && audio.getBufferedDuration() <= 1 && !audio.isStreamEnded()) {
      log.info(`Sound ends at ${soundEnd.toFixed(2)}s but the picture runs to ${end.toFixed(2)}s — playing the rest out without it`);
      audio.endOfStream();
    }
    const head = renderer?.getHeadFrameTime() ?? -1;
    const pictureDone = !renderer || (queued === 0 && !soundEndsEarly)
      || (decodersEmpty && scheduledEnd > 0 && head >= scheduledEnd - 0.05 && !soundEndsEarly);
    if (duration <= 0 || (decodersEmpty && drained && pictureDone && playedOut)) {
      this.endMedium();
      return;
    }
    if (soundEndsEarly && atEnd && queued === 0) {
      this.endMedium();
      return;
    }
    if (this._audioPlayedOutSince > 0 && now - this._audioPlayedOutSince > 750 && !soundEndsEarly && this.eofSince > 0) {
      log.warn('EOF watchdog: audio played out but pipeline never fully drained; forcing ended');
      this.endMedium();
    }
  }

  /**
   * The medium played out. Where it held no packet of its picture or sound, or its packets went to
   * the decoders and not one picture or block of sound came out (damaged data, a stream the
   * decoders reject packet by packet), nothing of it could be played: that is an error, not an
   * empty clock run to the end.
   */
  private endMedium(): void {
    const p = this.p;
    if (this.nothingDecoded()) {
      p.failFatally(new Error(`The file is corrupt: nothing of it could be decoded${p.activeStreamCodecs()}`));
      return;
    }
    p.handleEnded();
  }

  private startLoopPreroll(): boolean {
    const p = this.p;
    const renderer = p.videoRenderer;
    if (!renderer || !p.activeVideoTrack() || !p.isState('playing')) return false;
    if (!this._eofFlushRequested || this._eofFlushSettledSeq !== this._eofFlushSeq) return false;
    if ((p.videoDecoder?.queueSize ?? 0) > 0) return false;
    const audioActive = p.hasPlayableAudio();
    const queued = renderer.getQueueSize();
    if (audioActive) {
      if (Number.isFinite(p._audioTailStart) || p.audioDecoder.queueSize > 0) return false;
      if (queued === 0 && p.audioRenderer.getBufferedDuration() <= 0.1) return false;
    } else if (queued === 0) return false;
    this._loopPrerolling = true;
    this._loopWithSound = audioActive;
    this._loopSeamDrySince = 0;
    if (audioActive) p.audioRenderer.beginLoopPass();
    const demuxer = p.demuxer!;
    const session = p.seeker.seekSessionId;
    p.engineCalls.run(() => demuxer.seek(p.startTime), () => session === p.seeker.seekSessionId).then(() => {
      if (session !== p.seeker.seekSessionId || !this._loopPrerolling) return;
      this.eofReached = false;
      this._eofFlushRequested = false;
      this.b.lastAudioPacketPts = -1;
      this.b.lastVideoPacketPts = -1;
      this.resetChain();
      log.info('Loop: priming the next pass while the tail plays out');
    }, (error) => {
      if (error instanceof SupersededCall) return;
      log.warn('Loop: priming seek failed — falling back to the restart path', error);
      this.discardLoopPreroll();
    });
    return true;
  }

  /** Turns the picture over to the pre-rolled pass once the old one has played out. */
  private tryLoopWrap(): boolean {
    const p = this.p;
    const renderer = p.videoRenderer!;
    const audio = p.audioRenderer;
    const now = this.now();
    let wrapAt = p.startTime;
    if (this._loopWithSound && audio.isLoopSeamPending()) {
      if (renderer.getQueueSize() > 0 || audio.getBufferedDuration() > 0.05) return false;
      if (this._loopSeamDrySince === 0) this._loopSeamDrySince = now;
      if (now - this._loopSeamDrySince < LOOP_SEAM_DRY_MS) return false;
      log.warn('Loop: the sound never reached its seam — turning the picture over without it');
      audio.cancelLoopPass();
    } else if (this._loopWithSound) {
      const a = audio.getAudioClock();
      wrapAt = a >= 0 ? a : p.startTime;
    } else if (renderer.getQueueSize() > 0) return false;
    const frames = this._loopPrerollFrames;
    this._loopPrerollFrames = [];
    this._loopPrerolling = false;
    renderer.clearQueue();
    renderer.requestAudioReanchor();
    for (const frame of frames) renderer.queueFrame(frame);
    p.bufferedRangeStart = 0;
    this.b.lastSeekResumeAt = now;
    p.emit('seeking', 0);
    p.clock.seek(wrapAt);
    p.emit('timeUpdate', 0);
    p.emit('seeked', 0);
    p.countLoopTurn();
    log.info(`Loop: wrapped with ${frames.length} frame(s) primed`);
    return true;
  }
}
