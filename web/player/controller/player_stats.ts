// The controller's statistics as labelled rows for the element's statistics
// panel. A row is listed only when its value is known: a stream that states no
// bitrate or colour, a decoder that reports no type, no active subtitle track.
import type { VexiPlayer } from './vexi_player';

export type StatRow = [label: string, value: string];

const KIB = 1024;
const MIB = 1024 * 1024;
const GIB = 1024 * 1024 * 1024;

export function formatBytes(bytes: number): string {
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(2)} GB`;
  if (bytes >= MIB) return `${(bytes / MIB).toFixed(1)} MB`;
  if (bytes >= KIB) return `${(bytes / KIB).toFixed(1)} KB`;
  return `${Math.round(bytes)} B`;
}

/** Bytes per second as MB/s from 1 MB/s on, else KB/s. */
export function formatSpeed(bytesPerSecond: number): string {
  return bytesPerSecond >= MIB ? `${(bytesPerSecond / MIB).toFixed(1)} MB/s` : `${(bytesPerSecond / KIB).toFixed(1)} KB/s`;
}

function formatBitrate(bitsPerSecond: number): string {
  return bitsPerSecond >= 1e6 ? `${(bitsPerSecond / 1e6).toFixed(2)} Mbps` : `${Math.round(bitsPerSecond / 1e3)} kbps`;
}

/** A colour or language name the stream states; "unknown" and "und" say nothing. */
function stated(value: string | undefined): string | undefined {
  return value && value !== 'unknown' && value !== 'und' ? value : undefined;
}

export function playerStats(player: VexiPlayer): StatRow[] {
  const rows: StatRow[] = [];
  const add = (label: string, value: string | undefined | null | false) => {
    if (value) rows.push([label, value]);
  };
  const video = player.activeVideoTrack();
  if (video) {
    add('Video Codec', video.codec);
    add('Resolution', video.width > 0 && video.height > 0 && `${video.width}x${video.height}`);
    add('Quality', video.width > 0 && video.height > 0 && `${Math.min(video.width, video.height)}p`);
    add('Frame Rate', video.frameRate > 0 && `${Number(video.frameRate.toFixed(3))} fps`);
    add('Video Bitrate', video.bitRate > 0 && formatBitrate(video.bitRate));
    add('Pixel Format', stated(video.pixelFormat));
    add('Color Space', stated(video.colorSpace));
    add('Color Range', stated(video.colorRange));
    add('Color Primaries', stated(video.colorPrimaries));
    add('Color Transfer', stated(video.colorTransfer));
    const hdr = video.isHDR || player.isHDRSupported();
    add('HDR', hdr ? (player.isHDREnabled() ? 'Yes' : 'Yes (output off)') : 'No');
    add('Rotation', `${(((Math.round(video.rotation || 0) + player.getVideoRotation()) % 360) + 360) % 360}°`);
    add('Video Decoder', player.videoDecoder?.getStats?.().decoderType);
  }
  const audio = player.trackManager.getActiveAudioTrack();
  if (audio) {
    add('Audio Codec', audio.codec);
    add('Language', stated(audio.language));
    add('Sample Rate', audio.sampleRate > 0 && `${audio.sampleRate} Hz`);
    add('Channels', audio.channels > 0 && String(audio.channels));
    add('Audio Bitrate', audio.bitRate > 0 && formatBitrate(audio.bitRate));
    add('Audio Decoder', player.audioDecoder.getStats?.().decoderType);
  }
  const subtitle = player.trackManager.getActiveSubtitleTrack();
  if (subtitle) add('Subtitle', [subtitle.label || stated(subtitle.language), subtitle.codec].filter(Boolean).join(' · '));
  const info = player.getMediaInfo();
  add('Container', info?.formatName);
  add('Total Bitrate', info && info.bitRate > 0 && formatBitrate(info.bitRate));
  add('Playback State', player.getState());
  add('Playback Rate', `${player.getPlaybackRate()}x`);
  const stable = player.audioRenderer.getStableAudio?.();
  if (stable !== undefined) add('Stable Volume', stable ? 'On' : 'Off');
  if (player.hasPlayableAudio()) add('Audio Buffer', `${player.audioRenderer.getBufferedDuration().toFixed(2)} s`);
  const renderer = player.videoRenderer;
  if (renderer && video) {
    const queued = renderer.getQueueSize();
    add('Video Queue', `${queued} ${queued === 1 ? 'frame' : 'frames'}`);
    const frames = renderer.getFrameStats();
    add('Frames Rendered', frames.dropped > 0 ? `${frames.presented} (${frames.dropped} dropped)` : String(frames.presented));
  }
  if (video && player.videoDecoder) add('Video Decoder Queue', String(player.videoDecoder.queueSize));
  if (audio) add('Audio Decoder Queue', String(player.audioDecoder.queueSize));
  const cache = player.getCacheStats();
  add('Memory Used', formatBytes(cache.size));
  add('Memory Limit', cache.maxSize > 0 && formatBytes(cache.maxSize));
  add('File Size', player.fileSize >= 0 && formatBytes(player.fileSize));
  if (cache.disk) {
    add('Disk Read', formatBytes(cache.disk.totalBytes));
    add('Read Speed', formatSpeed(cache.disk.currentSpeed));
  }
  return rows;
}
