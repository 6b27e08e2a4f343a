// Turns codec configuration records into WebCodecs codec strings and fills in
// colour information a stream does not carry.
import { createLogger } from '../log';
import { BitReader } from './bit_reader';
import { isAnnexB } from '../video/nal_units';

const log = createLogger('CodecParser');

export interface ColorSpaceInfo {
  colorPrimaries: string;
  colorTransfer: string;
  colorSpace: string;
}

const HDR10: ColorSpaceInfo = Object.freeze({
  colorPrimaries: 'bt2020',
  colorTransfer: 'smpte2084',
  colorSpace: 'bt2020-ncl',
});

const HEVC_NAMES = new Set(['hevc', 'h265', 'hvc1', 'hev1']);
const AVC_NAMES = new Set(['h264', 'avc1']);
const AV1_NAMES = new Set(['av1', 'av01']);
const VP9_NAMES = new Set(['vp9', 'vp09']);
const VVC_NAMES = new Set(['vvc', 'vvc1', 'vvi1']);

const HEVC_RECORD_MIN = 23;
const VP9_RECORD_MIN = 12;
const VVC_RECORD_MIN = 10;

// ITU-T H.273 code points as the names the renderer understands.
const PRIMARIES: Record<number, string> = {
  1: 'bt709', 4: 'bt470m', 5: 'bt470bg', 6: 'smpte170m', 7: 'smpte240m',
  8: 'film', 9: 'bt2020', 10: 'smpte428', 11: 'smpte431', 12: 'p3',
};
const TRANSFERS: Record<number, string> = {
  1: 'bt709', 4: 'gamma22', 5: 'gamma28', 6: 'smpte170m', 7: 'smpte240m',
  8: 'linear', 9: 'log100', 10: 'log316', 11: 'iec61966-2-4', 12: 'bt1361',
  13: 'iec61966-2-1', 14: 'bt2020-10', 15: 'bt2020-12', 16: 'pq', 17: 'smpte428',
  18: 'hlg',
};

function isUhd(width?: number, height?: number): boolean {
  return (width ?? 0) >= 3840 && (height ?? 0) >= 2160;
}

const hex2 = (byte: number) => byte.toString(16).padStart(2, '0');
const dec2 = (value: number) => String(value).padStart(2, '0');

function reverseBits32(value: number): number {
  let out = 0;
  for (let i = 0; i < 32; i++) {
    out = out * 2 + ((value >>> i) & 1);
  }
  return out;
}

function hevcCodecString(config: Uint8Array, width?: number, height?: number): string | null {
  if (config.length < HEVC_RECORD_MIN) {
    log.warn(`HEVC extradata too small: ${config.length} (needed ${HEVC_RECORD_MIN})`);
    return null;
  }
  if (isAnnexB(config)) {
    if (isUhd(width, height)) return 'hvc1.2.4.L153.B0';
    log.warn('HEVC extradata appears to be Annex B (NAL units), not hvcC. Skipping parser.');
    return null;
  }
  const reader = new BitReader(config);
  reader.skipBits(8);
  const profileSpace = reader.readBits(2);
  const tier = reader.readBits(1);
  const profile = reader.readBits(5);
  const compatibility = reader.readBits(32);
  const constraints: number[] = [];
  for (let i = 0; i < 6; i++) constraints.push(reader.readBits(8));
  const level = reader.readBits(8);

  let lastNonZero = -1;
  constraints.forEach((byte, i) => { if (byte !== 0) lastNonZero = i; });
  const constraintText = constraints
    .slice(0, lastNonZero + 1)
    .map((byte) => `.${byte.toString(16)}`)
    .join('');
  const spaceLetter = ['', 'A', 'B', 'C'][profileSpace];
  return `hvc1.${spaceLetter}${profile}.${reverseBits32(compatibility).toString(16)}` +
    `.${tier ? 'H' : 'L'}${level}${constraintText}`;
}

// The profile, constraint and level bytes of the first sequence parameter set
// of Annex B bytes, or null when there is none.
function annexBAvcProfileBytes(bytes: Uint8Array): Uint8Array | null {
  for (let i = 0; i + 3 < bytes.length; i++) {
    if (bytes[i] !== 0 || bytes[i + 1] !== 0 || bytes[i + 2] !== 1) continue;
    const header = i + 3;
    if ((bytes[header] & 0x1f) === 7 && header + 3 < bytes.length) {
      return bytes.subarray(header + 1, header + 4);
    }
  }
  return null;
}

function avcCodecString(config: Uint8Array): string {
  // An avcC record holds version, profile, constraints and level in bytes 0-3.
  // Annex B configuration (MPEG-TS) holds them after the SPS header instead.
  const fields = isAnnexB(config) ? annexBAvcProfileBytes(config) : config.subarray(1, 4);
  if (!fields || fields.length < 3) return 'avc1.420028';
  return `avc1.${hex2(fields[0])}${hex2(fields[1])}${hex2(fields[2])}`;
}

function av1CodecString(config: Uint8Array): string | null {
  if (config.length < 4) return null;
  const reader = new BitReader(config);
  reader.skipBits(8);
  const profile = reader.readBits(3);
  const level = reader.readBits(5);
  const tier = reader.readBits(1);
  const highBitDepth = reader.readBits(1);
  const twelveBit = reader.readBits(1);
  const bitDepth = 8 + 2 * highBitDepth + 2 * twelveBit;
  return `av01.${profile}.${dec2(level)}${tier ? 'H' : 'M'}.${dec2(bitDepth)}`;
}

interface VpConfig {
  profile: number; level: number; bitDepth: number; chroma: number; fullRange: number;
  primaries: number; transfer: number; matrix: number;
}

function readVpConfig(config: Uint8Array): VpConfig {
  const reader = new BitReader(config);
  reader.skipBits(32);
  const profile = reader.readBits(8);
  const level = reader.readBits(8);
  const bitDepth = reader.readBits(4);
  const chroma = reader.readBits(3);
  const fullRange = reader.readBits(1);
  const primaries = reader.readBits(8);
  const transfer = reader.readBits(8);
  const matrix = reader.readBits(8);
  return { profile, level, bitDepth, chroma, fullRange, primaries, transfer, matrix };
}

function vp9CodecString(config: Uint8Array): string | null {
  if (config.length < VP9_RECORD_MIN) {
    log.warn('VP9 extradata too small');
    return null;
  }
  const vp = readVpConfig(config);
  return 'vp09.' + [vp.profile, vp.level, vp.bitDepth, vp.chroma, vp.primaries, vp.transfer,
    vp.matrix, vp.fullRange].map(dec2).join('.');
}

function vvcCodecString(config: Uint8Array): string | null {
  if (config.length < VVC_RECORD_MIN) {
    log.warn(`VVC extradata too small: ${config.length}`);
    return null;
  }
  const reader = new BitReader(config);
  reader.skipBits(24);
  const hasProfileTierLevel = reader.readBits(1);
  reader.skipBits(7);
  if (!hasProfileTierLevel) return 'vvc1.1.L51';
  for (const width of [9, 3, 2, 2, 3, 5, 2, 6]) reader.skipBits(width);
  const profile = reader.readBits(7);
  const tier = reader.readBits(1);
  const level = reader.readBits(8);
  return `vvc1.${profile}.${tier ? 'H' : 'L'}${level}`;
}

function hevcColorSpaceInfo(config: Uint8Array, width: number, height: number): ColorSpaceInfo | null {
  const uhd = isUhd(width, height);
  if (uhd && isAnnexB(config)) {
    log.info('4K HEVC (Annex B) detected, assuming HDR with BT.2020/PQ');
    return { ...HDR10 };
  }
  if (config.length < HEVC_RECORD_MIN) {
    if (!uhd) return null;
    log.info('4K HEVC detected, assuming HDR with BT.2020/PQ');
    return { ...HDR10 };
  }
  const profile = config[1] & 0x1f;
  if (uhd && (profile === 2 || profile === 4)) {
    log.info('HEVC Main10/Rext profile detected for 4K, assuming HDR10 (BT.2020/PQ)');
    return { ...HDR10 };
  }
  return null;
}

function vp9ColorSpaceInfo(config: Uint8Array): ColorSpaceInfo | null {
  if (config.length < VP9_RECORD_MIN) return null;
  const vp = readVpConfig(config);
  return {
    colorPrimaries: PRIMARIES[vp.primaries] ?? `unknown(${vp.primaries})`,
    colorTransfer: TRANSFERS[vp.transfer] ?? `unknown(${vp.transfer})`,
    colorSpace: vp.matrix === 9 ? 'bt2020-ncl' : 'bt709',
  };
}

export const CodecParser = {
  getCodecString(codec: string, config?: Uint8Array | null, width?: number, height?: number): string | null {
    if (!config || config.length === 0) return null;
    const name = (codec ?? '').toLowerCase();
    if (HEVC_NAMES.has(name)) return hevcCodecString(config, width, height);
    if (AVC_NAMES.has(name)) return avcCodecString(config);
    if (AV1_NAMES.has(name)) return av1CodecString(config);
    if (VP9_NAMES.has(name)) return vp9CodecString(config);
    if (name === 'vp8') return 'vp8';
    if (VVC_NAMES.has(name)) return vvcCodecString(config);
    return null;
  },

  getColorSpaceInfo(codec: string, config: Uint8Array | null | undefined, width: number, height: number): ColorSpaceInfo | null {
    if (!config || config.length === 0) {
      if (!isUhd(width, height)) return null;
      log.info(`4K UHD content detected (${width}x${height}), assuming HDR with BT.2020/PQ`);
      return { ...HDR10 };
    }
    const name = (codec ?? '').toLowerCase();
    if (HEVC_NAMES.has(name)) return hevcColorSpaceInfo(config, width, height);
    if (VP9_NAMES.has(name)) return vp9ColorSpaceInfo(config);
    return null;
  },
};
