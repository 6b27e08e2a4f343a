// The medium's track list and the active video, audio and subtitle track.
// Still-picture video streams (cover art) are listed apart, never played.
import { createLogger } from '../log';
import type { AudioTrack, SubtitleTrack, Track, VideoTrack } from '../wasm/demuxer';
import { EventEmitter } from './event_emitter';

const log = createLogger('TrackManager');

const COVER_CODECS = new Set(['mjpeg', 'png', 'jpeg']);

export function isCoverArt(track: Track): boolean {
  return track.type === 'video' && COVER_CODECS.has(track.codec.toLowerCase()) && !(track.frameRate > 0);
}

export class TrackManager extends EventEmitter {
  tracks: Track[] = [];
  activeVideo: VideoTrack | null = null;
  activeAudio: AudioTrack | null = null;
  activeSubtitle: SubtitleTrack | null = null;

  setTracks(tracks: Track[]): void {
    this.tracks = [...tracks];
    const videos = this.getVideoTracks();
    this.activeVideo = videos.find((t) => t.id === this.activeVideo?.id) ?? videos[0] ?? null;
    if (!this.activeAudio) this.activeAudio = this.getAudioTracks()[0] ?? null;
    this.emit('tracksChange', this.getTracks());
  }

  getTracks(): Track[] {
    return [...this.tracks];
  }

  getVideoTracks(): VideoTrack[] {
    return this.tracks.filter((t): t is VideoTrack => t.type === 'video' && !isCoverArt(t));
  }

  getAttachedPictures(): VideoTrack[] {
    return this.tracks.filter((t): t is VideoTrack => isCoverArt(t));
  }

  getAudioTracks(): AudioTrack[] {
    return this.tracks.filter((t): t is AudioTrack => t.type === 'audio');
  }

  getSubtitleTracks(): SubtitleTrack[] {
    return this.tracks.filter((t): t is SubtitleTrack => t.type === 'subtitle');
  }

  getActiveVideoTrack(): VideoTrack | null { return this.activeVideo; }
  getActiveAudioTrack(): AudioTrack | null { return this.activeAudio; }
  getActiveSubtitleTrack(): SubtitleTrack | null { return this.activeSubtitle; }

  selectVideoTrack(id: number): boolean {
    const track = this.getVideoTracks().find((t) => t.id === id);
    if (!track) return this.unknown('video', id);
    if (track !== this.activeVideo) {
      this.activeVideo = track;
      this.emit('videoTrackChange', track);
    }
    return true;
  }

  selectAudioTrack(id: number): boolean {
    const track = this.getAudioTracks().find((t) => t.id === id);
    if (!track) return this.unknown('audio', id);
    if (track !== this.activeAudio) {
      this.activeAudio = track;
      this.emit('audioTrackChange', track);
    }
    return true;
  }

  selectSubtitleTrack(id: number | null): boolean {
    const track = id === null ? null : this.getSubtitleTracks().find((t) => t.id === id);
    if (track === undefined) return this.unknown('subtitle', id);
    if (track !== this.activeSubtitle) {
      this.activeSubtitle = track;
      this.emit('subtitleTrackChange', track);
    }
    return true;
  }

  private unknown(kind: string, id: number | null): false {
    log.warn(`Unknown ${kind} track: ${id}`);
    return false;
  }

  isActiveStream(id: number): boolean {
    return this.activeVideo?.id === id || this.activeAudio?.id === id || this.activeSubtitle?.id === id;
  }

  /** No picture is played (its stream cannot be decoded): the medium plays as sound alone. */
  dropActiveVideo(): void {
    this.activeVideo = null;
  }

  clear(): void {
    this.tracks = [];
    this.activeVideo = null;
    this.activeAudio = null;
    this.activeSubtitle = null;
  }
}
