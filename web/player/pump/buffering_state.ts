// What the pump and the seeker both keep about the medium in motion: packets
// read but not yet decoded (prebuffered, held for a seek's picture, the video
// read-ahead stash, the audio batch), what reading has seen, where a seek or a
// catch-up must land, and how the current buffering began. One object, so
// neither reaches into the other's fields.
import type { Packet } from '../wasm/demuxer';
import type { BatchPacket } from '../wasm/wasm_bindings';
import { VIDEO_AHEAD_MAX_BYTES, VIDEO_AHEAD_MAX_PACKETS } from './pump_decisions';

const DEFAULT_AUDIO_PACKET_S = 0.02;

/** Seconds of sound a packet carries; packets without a duration count as one typical frame. */
export function packetSeconds(packet: Packet): number {
  return packet.duration > 0 ? packet.duration : DEFAULT_AUDIO_PACKET_S;
}

export class BufferingState {
  // ---- packets read, not yet decoded ----
  /** Read by the prebuffer before the first play; fed first. */
  prebuffered: Packet[] = [];
  /** Audio read while a seek waits for its picture. */
  heldAudio: Packet[] = [];
  /** Video read ahead so the audio behind it can be reached. */
  stash: Packet[] = [];
  stashBytes = 0;
  /** Audio gathered during a burst for one batched decode. */
  audioBatch: BatchPacket[] = [];

  // ---- what reading has seen ----
  lastVideoPacketPts = -1;
  lastAudioPacketPts = -1;
  videoPacketsSinceAudio = 0;
  /** Where the current reading pass began (a seek's position). */
  audioReadPassStart = 0;
  lastFedVideoDts = -1;
  videoPacketsFed = 0;
  /** Reading stopped because the sound is more than 3 x its target ahead. */
  audioFarAhead = false;

  // ---- where a seek or catch-up lands ----
  /** The seek's target in stream seconds while its first picture or sound is due, else -1. */
  seekTargetTime = -1;
  /** A picture-only catch-up's target, else -1. */
  videoResumeTarget = -1;
  /** A seek completed without a picture: the first frame at or after this time is shown, else -1. */
  pictureOwedFrom = -1;
  /** No decodable picture here: the sound plays on alone until the next key frame. */
  soundCarryingAlone = false;
  /** A rate-change rewind: video packets up to this dts were fed already, else -1. */
  rewindVideoUntilDts = -1;
  /** A rate-change rewind: sound before this time is skipped, else -1. */
  rewindAudioFrom = -1;
  /** When the seek last decoded a frame (keeps its time-out from firing while it progresses). */
  seekFrameProgressAt = 0;
  /** The time of that frame: frames still before the target come nearer to it as decoding goes forward. */
  seekFrameTime = -1;
  /** The post-seek throttle runs from `seekTime` while this is set. */
  justSeeked = false;
  seekTime = 0;
  /** The element shows no spinner for this seek. */
  suppressSeekSpinner = false;

  // ---- recent events that make a stall self-inflicted ----
  lastRateChangeAt = 0;
  lastSeekResumeAt = 0;
  lastAudioSwitchAt = 0;
  lastVideoCatchUpAt = 0;

  // ---- how the current buffering began ----
  entryTime = 0;
  selfInflicted = false;
  supplyFine = false;
  /** Buffering after a seek waits for the picture queue to fill. */
  queueWait = false;
  /** Heavy software audio: the first resume waits for a larger cushion. */
  primingAudio = false;

  markBufferingEntry(now: number, selfInflicted: boolean, queueWait = false): void {
    this.entryTime = now;
    this.selfInflicted = selfInflicted;
    this.queueWait = queueWait;
  }

  stashPacket(packet: Packet, front = false): void {
    if (front) this.stash.unshift(packet);
    else this.stash.push(packet);
    this.stashBytes += packet.data.byteLength;
  }

  takeStashed(): Packet | undefined {
    const packet = this.stash.shift();
    if (packet) this.stashBytes -= packet.data.byteLength;
    return packet;
  }

  stashHasRoom(): boolean {
    return this.stash.length < VIDEO_AHEAD_MAX_PACKETS && this.stashBytes < VIDEO_AHEAD_MAX_BYTES;
  }

  dropStash(): void {
    this.stash = [];
    this.stashBytes = 0;
  }

  dropAudioBatch(): void {
    this.audioBatch = [];
  }

  /** Drops everything read for the old position: held audio, prebuffered packets, the stash. */
  dropRead(): void {
    this.heldAudio = [];
    this.prebuffered = [];
    this.dropStash();
  }

  /** Seconds of audio held back while a seek waits for its picture. */
  heldAudioSeconds(): number {
    let seconds = 0;
    for (const packet of this.heldAudio) seconds += packetSeconds(packet);
    return seconds;
  }

  /** A new reading pass from `position`: packet times from before it say nothing about gaps after it. */
  beginReadPass(position: number): void {
    this.audioReadPassStart = position;
    this.lastAudioPacketPts = -1;
    this.lastVideoPacketPts = -1;
    this.videoPacketsSinceAudio = 0;
  }
}
