// Annex B (start-code) configuration and packets turned into the length-prefixed form WebCodecs
// takes with a description: avcC / hvcC records built from the parameter sets a key frame
// carries, and packets with 4-byte lengths. Used where a stream has no configuration record of
// its own (MPEG-TS, raw elementary streams), as the seek previews decode key frames alone.
import { BitReader } from '../wasm/bit_reader';
import { isAnnexB, splitAnnexBNalUnits } from './nal_units';

const AVC_SPS = 7;
const AVC_PPS = 8;
const AVC_SPS_EXT = 13;
const HEVC_VPS = 32;
const HEVC_SPS = 33;
const HEVC_PPS = 34;
/** avcC carries chroma format and bit depths after the PPS list for these profiles. */
const AVC_HIGH_PROFILES = new Set([100, 110, 122, 144]);
const MAX_PARAMETER_SET = 0xffff;

/** The payload of a NAL unit without its emulation-prevention bytes (00 00 03 → 00 00). */
export function removeEpb(data: Uint8Array): Uint8Array {
  const out = new Uint8Array(data.length);
  let length = 0;
  let zeros = 0;
  for (let i = 0; i < data.length; i++) {
    const byte = data[i];
    if (zeros >= 2 && byte === 3) {
      zeros = 0;
      continue;
    }
    zeros = byte === 0 ? zeros + 1 : 0;
    out[length++] = byte;
  }
  return out.subarray(0, length);
}

/**
 * HEVC NAL unit types a length-prefixed packet should not carry: the reserved VCL types 22-31,
 * the reserved non-VCL types 41-47 and the unspecified 48-63 (Dolby Vision's RPU and enhancement
 * layer among them). Decoders must ignore them, but hardware decoders may refuse the picture.
 */
export function isUnsupportedHevcNalType(type: number): boolean {
  return (type >= 22 && type <= 31) || (type >= 41 && type <= 63);
}

/** Unsigned Exp-Golomb code; gives up (0) past 31 leading zeros, as no valid field has more. */
function readUe(reader: BitReader): number {
  let zeros = 0;
  while (zeros < 32 && reader.readBits(1) === 0) zeros++;
  if (zeros >= 32) return 0;
  return 2 ** zeros - 1 + reader.readBits(zeros);
}

function writeU16(out: number[], value: number): void {
  out.push((value >> 8) & 0xff, value & 0xff);
}

function avcType(unit: Uint8Array): number {
  return unit[0] & 0x1f;
}

function hevcType(unit: Uint8Array): number {
  return (unit[0] >> 1) & 0x3f;
}

function firstUnique(units: Uint8Array[]): Uint8Array[] {
  const seen = new Set<string>();
  return units.filter((u) => {
    if (u.length > MAX_PARAMETER_SET) return false;
    const key = u.join(',');
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/**
 * An AVCDecoderConfigurationRecord (avcC, 4-byte lengths) from the SPS and PPS of Annex B bytes
 * (a configuration or a key frame), or null when either is missing.
 */
export function annexBToAvcC(data: Uint8Array): Uint8Array | null {
  const units = splitAnnexBNalUnits(data);
  const sps = firstUnique(units.filter((u) => avcType(u) === AVC_SPS && u.length >= 4));
  const pps = firstUnique(units.filter((u) => avcType(u) === AVC_PPS && u.length >= 2));
  if (sps.length === 0 || pps.length === 0 || sps.length > 31 || pps.length > 255) return null;
  const first = sps[0];
  const profile = first[1];
  const out: number[] = [1, profile, first[2], first[3], 0xff, 0xe0 | sps.length];
  for (const u of sps) {
    writeU16(out, u.length);
    out.push(...u);
  }
  out.push(pps.length);
  for (const u of pps) {
    writeU16(out, u.length);
    out.push(...u);
  }
  if (AVC_HIGH_PROFILES.has(profile)) {
    const reader = new BitReader(removeEpb(first.subarray(4)));
    readUe(reader); // seq_parameter_set_id
    const chroma = readUe(reader);
    if (chroma === 3) reader.skipBits(1); // separate_colour_plane_flag
    const lumaDepth = readUe(reader);
    const chromaDepth = readUe(reader);
    const extensions = firstUnique(units.filter((u) => avcType(u) === AVC_SPS_EXT)).slice(0, 255);
    out.push(0xfc | (chroma & 3), 0xf8 | (lumaDepth & 7), 0xf8 | (chromaDepth & 7), extensions.length);
    for (const u of extensions) {
      writeU16(out, u.length);
      out.push(...u);
    }
  }
  return new Uint8Array(out);
}

interface HevcSpsFields {
  profileTierLevel: Uint8Array; // 12 bytes: space/tier/profile, 4 compatibility, 6 constraint, level
  subLayers: number;
  temporalIdNested: number;
  chroma: number;
  lumaDepth: number;
  chromaDepth: number;
}

function readHevcSps(unit: Uint8Array): HevcSpsFields {
  const reader = new BitReader(removeEpb(unit.subarray(2)));
  reader.skipBits(4); // sps_video_parameter_set_id
  const maxSubLayersMinus1 = reader.readBits(3);
  const temporalIdNested = reader.readBits(1);
  const profileTierLevel = new Uint8Array(12);
  for (let i = 0; i < 12; i++) profileTierLevel[i] = reader.readBits(8);
  const profilePresent: number[] = [];
  const levelPresent: number[] = [];
  for (let i = 0; i < maxSubLayersMinus1; i++) {
    profilePresent.push(reader.readBits(1));
    levelPresent.push(reader.readBits(1));
  }
  if (maxSubLayersMinus1 > 0) reader.skipBits(2 * (8 - maxSubLayersMinus1));
  for (let i = 0; i < maxSubLayersMinus1; i++) {
    if (profilePresent[i]) reader.skipBits(88);
    if (levelPresent[i]) reader.skipBits(8);
  }
  readUe(reader); // sps_seq_parameter_set_id
  const chroma = readUe(reader);
  if (chroma === 3) reader.skipBits(1);
  readUe(reader); // pic_width_in_luma_samples
  readUe(reader); // pic_height_in_luma_samples
  if (reader.readBits(1)) for (let i = 0; i < 4; i++) readUe(reader); // conformance window
  const lumaDepth = readUe(reader);
  const chromaDepth = readUe(reader);
  return { profileTierLevel, subLayers: maxSubLayersMinus1 + 1, temporalIdNested, chroma, lumaDepth, chromaDepth };
}

/**
 * An HEVCDecoderConfigurationRecord (hvcC, 4-byte lengths) from the VPS, SPS and PPS of Annex B
 * bytes, or null when one of the three is missing.
 */
export function annexBToHvcC(data: Uint8Array): Uint8Array | null {
  const units = splitAnnexBNalUnits(data).filter((u) => u.length >= 3);
  const arrays = [HEVC_VPS, HEVC_SPS, HEVC_PPS].map((type) => firstUnique(units.filter((u) => hevcType(u) === type)));
  if (arrays.some((list) => list.length === 0)) return null;
  const sps = readHevcSps(arrays[1][0]);
  const out: number[] = [1, ...sps.profileTierLevel];
  out.push(0xf0, 0x00); // min_spatial_segmentation_idc 0
  out.push(0xfc); // parallelismType unknown
  out.push(0xfc | (sps.chroma & 3), 0xf8 | (sps.lumaDepth & 7), 0xf8 | (sps.chromaDepth & 7));
  writeU16(out, 0); // avgFrameRate unknown
  out.push(((sps.subLayers & 7) << 3) | ((sps.temporalIdNested & 1) << 2) | 3); // 4-byte lengths
  out.push(arrays.length);
  [HEVC_VPS, HEVC_SPS, HEVC_PPS].forEach((type, i) => {
    out.push(0x80 | type); // array_completeness: every parameter set is in the record
    writeU16(out, arrays[i].length);
    for (const u of arrays[i]) {
      writeU16(out, u.length);
      out.push(...u);
    }
  });
  return new Uint8Array(out);
}

/**
 * An Annex B packet with 4-byte big-endian lengths in place of its start codes; for HEVC without
 * the unit types of `isUnsupportedHevcNalType`. Bytes that are not Annex B are returned as they are.
 */
export function annexBToLengthPrefixed(data: Uint8Array, codec: 'avc' | 'hevc' = 'avc'): Uint8Array {
  if (!isAnnexB(data)) return data;
  const units = splitAnnexBNalUnits(data).filter((u) => codec !== 'hevc' || !isUnsupportedHevcNalType(hevcType(u)));
  const out = new Uint8Array(units.reduce((sum, u) => sum + 4 + u.length, 0));
  const view = new DataView(out.buffer);
  let offset = 0;
  for (const u of units) {
    view.setUint32(offset, u.length);
    out.set(u, offset + 4);
    offset += 4 + u.length;
  }
  return out;
}
