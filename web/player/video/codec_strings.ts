// WebCodecs codec strings and colour spaces for video tracks when the configuration bytes do not
// give them, and the HEVC range-extensions candidates of the support ladder.
import type { VideoStreamTrack } from './software_video_decoder';

function hevcLevel(track: VideoStreamTrack, fallback: number): number {
  return track.level && track.level > 0 ? track.level : fallback;
}

export function hevcRextString(track: VideoStreamTrack): string {
  return `hvc1.4.10.L${hevcLevel(track, 120)}.B0`;
}

/** The codec string by FFmpeg codec name (lower case) and the track's profile, or null. */
export function manualCodecString(track: VideoStreamTrack): string | null {
  const name = (track.codec ?? '').toLowerCase();
  switch (name) {
    case 'h264':
    case 'avc1':
      return 'avc1.640028';
    case 'hevc':
    case 'h265':
    case 'hvc1':
      if (track.profile === 4) return hevcRextString(track);
      if (track.profile === 2) return `hvc1.2.4.L${hevcLevel(track, 153)}.B0`;
      if (track.profile === 1) return `hvc1.1.6.L${hevcLevel(track, 120)}.B0`;
      return 'hvc1.1.6.L93.B0';
    case 'vp8':
      return 'vp8';
    case 'vp9': {
      const width = track.width ?? 0;
      const level = width > 1920 ? 51 : width > 1280 ? 41 : 31;
      switch (track.profile) {
        case 1: return `vp09.01.${level}.08.02.01.01.01.00`;
        case 2: return `vp09.02.${level}.10.01.09.16.09.00`;
        case 3: return `vp09.03.${level}.10.02.09.16.09.00`;
        default: return `vp09.00.${level}.08.01.01.01.01.00`;
      }
    }
    case 'av1':
      return 'av01.0.01M.08';
    case 'vvc':
    case 'vvc1':
    case 'vvi1':
      return 'vvc1.1.L51';
    case 'h263':
    case 'h263p':
      return 'h263';
    case 'mpeg4':
    case 'mp4v':
      return 'mp4v.20.9';
    default:
      return null;
  }
}

/** HEVC range-extensions fallbacks, in order, skipping the string already tried. */
export function hevcRextCandidates(track: VideoStreamTrack, current: string): string[] {
  const level = hevcLevel(track, 120);
  return [`hvc1.4.10.L${level}.B0`, 'hvc1.4.10.L93.B0', `hvc1.2.4.L${level}.B0`].filter((c) => c !== current);
}

/** hvcC bytes with general_profile_idc 4 patched to 2 (Main 10), or null when not profile 4. */
export function patchHevcProfileToMain10(description: Uint8Array | undefined): Uint8Array | null {
  if (!description || description.length < 2 || (description[1] & 0x1f) !== 4) return null;
  const patched = description.slice();
  patched[1] = (patched[1] & 0xe0) | 2;
  return patched;
}

const PRIMARIES = new Set(['bt709', 'bt470bg', 'smpte170m', 'bt2020', 'smpte432']);
// Typed as plain names: the DOM typings lag behind the WebCodecs names (pq, hlg, linear...).
const TRANSFERS: Record<string, string> = {
  bt709: 'bt709', 'bt2020-10': 'bt709', 'bt2020-12': 'bt709', smpte170m: 'smpte170m',
  'iec61966-2-1': 'iec61966-2-1', srgb: 'iec61966-2-1', linear: 'linear',
  pq: 'pq', smpte2084: 'pq', hlg: 'hlg', 'arib-std-b67': 'hlg',
};
const MATRICES: Record<string, string> = {
  rgb: 'rgb', gbr: 'rgb', bt709: 'bt709', bt470bg: 'bt470bg', smpte170m: 'smpte170m',
  'bt2020-ncl': 'bt2020-ncl', bt2020nc: 'bt2020-ncl',
};

/** The WebCodecs colour space of a track, or null when nothing maps. */
export function webCodecsColorSpace(track: VideoStreamTrack): VideoColorSpaceInit | null {
  const space: VideoColorSpaceInit = {};
  const primaries = track.colorPrimaries?.toLowerCase();
  if (primaries && PRIMARIES.has(primaries)) space.primaries = primaries as VideoColorPrimaries;
  const transfer = TRANSFERS[track.colorTransfer?.toLowerCase() ?? ''];
  if (transfer) space.transfer = transfer as VideoTransferCharacteristics;
  const matrix = MATRICES[track.colorSpace?.toLowerCase() ?? ''];
  if (matrix) space.matrix = matrix as VideoMatrixCoefficients;
  return Object.keys(space).length > 0 ? space : null;
}
