// The Annex B conversions on real streams: ffmpeg's own remux of the same raw H.264 and HEVC
// streams into MP4 is the reference for the avcC / hvcC records and the length-prefixed samples.
import { describe, expect, it } from 'vitest';
import { hasFfmpeg, mediaFixture } from '../test_support/media_fixtures';
import {
  annexBToAvcC, annexBToHvcC, annexBToLengthPrefixed, isUnsupportedHevcNalType, removeEpb,
} from './annexb_conversions';
import { splitAnnexBNalUnits, splitLengthPrefixed } from './nal_units';
import { VexiVideoDecoder } from './vexi_video_decoder';

const ffmpeg = hasFfmpeg();
if (!ffmpeg) console.warn('[annexb conversions] real-sample tests skipped: ffmpeg is not installed');

/** The payload of the first MP4 box of this type (found by its four letters and the size before them). */
function box(file: Uint8Array, type: string): Uint8Array {
  const code = [...type].map((c) => c.charCodeAt(0));
  for (let i = 4; i + 4 <= file.length; i++) {
    if (code.every((c, k) => file[i + k] === c)) {
      const size = new DataView(file.buffer, file.byteOffset + i - 4, 4).getUint32(0);
      if (size >= 8 && i - 4 + size <= file.length) return file.subarray(i + 4, i - 4 + size);
    }
  }
  throw new Error(`no ${type} box`);
}

/** The parameter-set arrays of an hvcC record: type → the units in it. */
function hvccArrays(record: Uint8Array): Map<number, string[]> {
  const arrays = new Map<number, string[]>();
  let at = 23;
  for (let n = record[22]; n > 0; n--) {
    const type = record[at] & 0x3f;
    const count = (record[at + 1] << 8) | record[at + 2];
    at += 3;
    const units: string[] = [];
    for (let k = 0; k < count; k++) {
      const length = (record[at] << 8) | record[at + 1];
      units.push(record.subarray(at + 2, at + 2 + length).join(','));
      at += 2 + length;
    }
    arrays.set(type, units);
  }
  return arrays;
}

describe.runIf(ffmpeg)('Annex B conversions on real streams', () => {
  it('annexBToAvcC builds the record ffmpeg writes for the same H.264 stream', () => {
    const stream = mediaFixture('raw.h264');
    const reference = box(mediaFixture('raw_h264.mp4'), 'avcC');
    expect(annexBToAvcC(stream)).toEqual(new Uint8Array(reference));
  });

  it('annexBToHvcC carries the profile, format and parameter sets ffmpeg writes for the same HEVC stream', () => {
    const stream = mediaFixture('raw.hevc');
    const reference = box(mediaFixture('raw_hevc.mp4'), 'hvcC');
    const built = annexBToHvcC(stream)!;
    expect(built).not.toBeNull();
    // Version, profile/tier/level (12 bytes); chroma and bit depths; temporal layers and length size.
    expect(built.subarray(0, 13)).toEqual(reference.subarray(0, 13));
    expect(built.subarray(16, 19)).toEqual(reference.subarray(16, 19));
    expect(built[21] & 0x3f).toBe(reference[21] & 0x3f);
    const ours = hvccArrays(built);
    const theirs = hvccArrays(reference);
    for (const type of [32, 33, 34]) expect(ours.get(type)).toEqual(theirs.get(type));
    // The record is what the codec string parser reads.
    expect(VexiVideoDecoder.annexBToHvcC).toBe(annexBToHvcC);
  });

  it.each([
    ['H.264', 'raw.h264', 'raw_h264.mp4', 'avc'],
    ['HEVC', 'raw.hevc', 'raw_hevc.mp4', 'hevc'],
  ] as const)('%s: the whole stream with lengths is ffmpeg\'s samples, and back', (_name, raw, mp4, codec) => {
    const stream = mediaFixture(raw);
    const samples = box(mediaFixture(mp4), 'mdat');
    const converted = annexBToLengthPrefixed(stream, codec);
    // ffmpeg keeps the zero byte x265 leaves before a start code in HEVC units; it belongs to the
    // byte stream, not to the unit, and decoders take either.
    const trimmed = (units: Uint8Array[]) => units.map((u) => {
      let end = u.length;
      while (end > 0 && u[end - 1] === 0) end--;
      return u.subarray(0, end).join(',');
    });
    expect(trimmed(splitLengthPrefixed(converted)!)).toEqual(trimmed(splitLengthPrefixed(samples)!));
    if (codec === 'avc') expect(converted).toEqual(new Uint8Array(samples));
    // Round trip: the same units in the same order.
    expect(splitLengthPrefixed(converted)!.map((u) => u.join(','))).toEqual(splitAnnexBNalUnits(stream).map((u) => u.join(',')));
    // Already length-prefixed bytes pass unchanged.
    expect(annexBToLengthPrefixed(converted, codec)).toBe(converted);
  });
});

describe('Annex B conversions on crafted bytes', () => {
  it.each([
    ['00 00 03 01', '00 00 01'],
    ['00 00 03 00 00 03', '00 00 00 00'],
    ['12 00 00 03 03 00', '12 00 00 03 00'],
    ['', ''],
  ])('removeEpb(%s) = %s', (input, output) => {
    const bytes = (text: string) => new Uint8Array(text ? text.split(' ').map((b) => parseInt(b, 16)) : []);
    expect(removeEpb(bytes(input))).toEqual(bytes(output));
  });

  it('unsupported HEVC types: reserved VCL, reserved and unspecified non-VCL', () => {
    const unsupported = Array.from({ length: 64 }, (_v, t) => t).filter(isUnsupportedHevcNalType);
    expect(unsupported).toEqual([...Array.from({ length: 10 }, (_v, i) => 22 + i), ...Array.from({ length: 23 }, (_v, i) => 41 + i)]);
  });

  it('HEVC packets lose their Dolby Vision and reserved units; H.264 keeps every unit', () => {
    const unit = (type: number, ...body: number[]) => [0, 0, 0, 1, type << 1, 1, ...body];
    const packet = new Uint8Array([...unit(19, 0xaf, 0x01), ...unit(62, 0x11), ...unit(63, 0x22), ...unit(45), ...unit(1, 0x80)]);
    const hevc = splitLengthPrefixed(annexBToLengthPrefixed(packet, 'hevc'))!;
    expect(hevc.map((u) => (u[0] >> 1) & 0x3f)).toEqual([19, 1]);
    expect(splitLengthPrefixed(annexBToLengthPrefixed(packet, 'avc'))).toHaveLength(5);
  });

  it('records need their parameter sets', () => {
    expect(annexBToAvcC(new Uint8Array([0, 0, 1, 0x67, 0x64, 0, 0x1f]))).toBeNull(); // SPS without PPS
    expect(annexBToHvcC(new Uint8Array([0, 0, 1, 0x42, 0x01, 0x01]))).toBeNull(); // SPS only
    expect(annexBToAvcC(new Uint8Array([1, 2, 3]))).toBeNull();
  });
});
