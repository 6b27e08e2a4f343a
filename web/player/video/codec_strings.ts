// WebCodecs codec strings and colour spaces for video tracks when the configuration bytes do not
// give them, and the HEVC range-extensions candidates of the support ladder.
import type { VideoStreamTrack } from './software_video_decoder';

function hevcLevel(track: VideoStreamTrack, fallback: number): number {
  return track.level && track.level > 0 ? track.level : fallback;
}

export function hevcRextString(track: VideoStreamTrack): string {
  return `hvc1.4.10.L${hevcLevel(track, 120)}.B0`;
}

// ITU-T H.273 code points of FFmpeg's colour names (both spellings FFmpeg and the tracks use).
const PRIMARY_CODES: Record<string, number> = {
  bt709: 1, bt470m: 4, bt470bg: 5, smpte170m: 6, smpte240m: 7, film: 8, bt2020: 9, smpte428: 10,
  smpte431: 11, smpte432: 12, 'jedec-p22': 22, ebu3213: 22,
};
const TRANSFER_CODES: Record<string, number> = {
  bt709: 1, gamma22: 4, gamma28: 5, smpte170m: 6, smpte240m: 7, linear: 8, log100: 9, log316: 10,
  'iec61966-2-4': 11, bt1361e: 12, 'iec61966-2-1': 13, 'bt2020-10': 14, 'bt2020-12': 15, smpte2084: 16,
  smpte428: 17, 'arib-std-b67': 18,
};
const MATRIX_CODES: Record<string, number> = {
  gbr: 0, rgb: 0, bt709: 1, fcc: 4, bt470bg: 5, smpte170m: 6, smpte240m: 7, ycgco: 8, bt2020nc: 9, 'bt2020-ncl': 9,
  bt2020c: 10, 'bt2020-cl': 10, smpte2085: 11, 'chroma-derived-nc': 12, 'chroma-derived-c': 13, ictcp: 14,
};

interface ColourCodes {
  primaries: number;
  transfer: number;
  matrix: number;
  fullRange: number;
}

/**
 * The stream's stated colour as H.273 code points over `defaults`: each field the stream leaves
 * unsaid (or names in a way H.273 has no code for) keeps its default.
 */
function colourCodes(track: VideoStreamTrack, defaults: ColourCodes): ColourCodes {
  const code = (table: Record<string, number>, name: string | undefined, fallback: number) =>
    table[(name ?? '').toLowerCase()] ?? fallback;
  const stated = track.streamColor ?? {};
  const range = (track.colorRange ?? '').toLowerCase();
  return {
    primaries: code(PRIMARY_CODES, stated.primaries, defaults.primaries),
    transfer: code(TRANSFER_CODES, stated.transfer, defaults.transfer),
    matrix: code(MATRIX_CODES, stated.matrix, defaults.matrix),
    fullRange: range === 'pc' || range === 'jpeg' ? 1 : range === 'tv' || range === 'mpeg' ? 0 : defaults.fullRange,
  };
}

const two = (value: number) => String(value).padStart(2, '0');

/** Bit depth and chroma subsampling from FFmpeg's pixel format name ("yuv420p10le"), or null. */
function pixelShape(pixelFormat: string | undefined): { bitDepth: number; chroma: '420' | '422' | '444' } | null {
  const match = /^(?:yuv|yuvj|gbr)a?(420|422|444)?p(\d+)?/.exec((pixelFormat ?? '').toLowerCase());
  if (!match) return null;
  return { bitDepth: match[2] ? Number(match[2]) : 8, chroma: (match[1] as '420' | '422' | '444' | undefined) ?? '444' };
}

/**
 * "vp09.PP.LL.DD.CC.cp.tc.mc.FF" for a VP9 stream without a vpcC record (WebM, Matroska): bit
 * depth and subsampling from the pixel format, the colour from what the stream states; the
 * profile's defaults (BT.709 for 8 bits, BT.2020 / PQ for 10 bits) only where it states nothing.
 */
function vp9CodecString(track: VideoStreamTrack): string {
  const width = track.width ?? 0;
  const level = width > 1920 ? 51 : width > 1280 ? 41 : 31;
  const profile = track.profile === 1 || track.profile === 2 || track.profile === 3 ? track.profile : 0;
  const highDepth = profile >= 2;
  const shape = pixelShape(track.pixelFormat);
  const bitDepth = shape?.bitDepth ?? (highDepth ? 10 : 8);
  const chroma = shape ? { '420': 1, '422': 2, '444': 3 }[shape.chroma] : profile === 1 || profile === 3 ? 2 : 1;
  const colour = colourCodes(track, highDepth
    ? { primaries: 9, transfer: 16, matrix: 9, fullRange: 0 }
    : { primaries: 1, transfer: 1, matrix: 1, fullRange: 0 });
  return `vp09.${two(profile)}.${level}.${two(bitDepth)}.${two(chroma)}.${two(colour.primaries)}.${two(colour.transfer)}` +
    `.${two(colour.matrix)}.${two(colour.fullRange)}`;
}

/**
 * An AV1 string ("av01.P.LLT.DD") with the optional colour fields (".M.CCC.cp.tc.mc.F") when the
 * stream states a colour; without one the short form stands, which means BT.709, limited range.
 */
export function withAv1Colour(base: string, track: VideoStreamTrack): string {
  if (!track.streamColor && !/^(pc|jpeg)$/i.test(track.colorRange ?? '')) return base;
  const fields = base.split('.');
  if (fields.length !== 4) return base;
  const shape = pixelShape(track.pixelFormat);
  const chroma = shape?.chroma === '444' ? '000' : shape?.chroma === '422' ? '100' : '110';
  const colour = colourCodes(track, { primaries: 1, transfer: 1, matrix: 1, fullRange: 0 });
  return `${base}.0.${chroma}.${two(colour.primaries)}.${two(colour.transfer)}.${two(colour.matrix)}.${colour.fullRange}`;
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
    case 'vp9':
      return vp9CodecString(track);
    case 'av1':
      return withAv1Colour(`av01.0.01M.${two(pixelShape(track.pixelFormat)?.bitDepth ?? 8)}`, track);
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
