import { describe, expect, it } from 'vitest';
import { CodecParser } from './codec_parser';

function hvcC(opts: { space?: number; tier?: number; profile: number; compat: number; constraints: number[]; level: number; length?: number }): Uint8Array {
  const bytes = new Uint8Array(opts.length ?? 23);
  bytes[0] = 1;
  bytes[1] = ((opts.space ?? 0) << 6) | ((opts.tier ?? 0) << 5) | opts.profile;
  new DataView(bytes.buffer).setUint32(2, opts.compat >>> 0);
  opts.constraints.forEach((byte, i) => { bytes[6 + i] = byte; });
  bytes[12] = opts.level;
  return bytes;
}

const annexB = new Uint8Array([0, 0, 0, 1, 0x40, 0x01, ...new Array(30).fill(7)]);

describe('CodecParser.getCodecString', () => {
  it.each([
    ['HEVC main 10, one constraint byte', 'hevc',
      hvcC({ profile: 2, compat: 0x20000000, constraints: [0x90, 0, 0, 0, 0, 0], level: 150 }), 'hvc1.2.4.L150.90'],
    ['HEVC constraint bytes up to the last non-zero', 'hev1',
      hvcC({ profile: 2, compat: 0x20000000, constraints: [0xb0, 0x01, 0, 0, 0, 0], level: 150 }), 'hvc1.2.4.L150.b0.1'],
    ['HEVC high tier, profile space 1, all constraint bytes zero', 'HEVC',
      hvcC({ space: 1, tier: 1, profile: 1, compat: 0x60000000, constraints: [0, 0, 0, 0, 0, 0], level: 93 }), 'hvc1.A1.6.H93'],
    ['AVC record', 'h264', new Uint8Array([1, 0x64, 0x00, 0x28, 0xff]), 'avc1.640028'],
    ['AVC record of 3 bytes', 'avc1', new Uint8Array([1, 0x64, 0]), 'avc1.420028'],
    ['AVC Annex B configuration: profile from the SPS', 'h264',
      new Uint8Array([0, 0, 0, 1, 0x67, 0x4d, 0x40, 0x1f, 0xaa, 0, 0, 0, 1, 0x68, 0xce]), 'avc1.4d401f'],
    ['AV1 main 10 bit', 'av1', new Uint8Array([0x81, 0x08, 0x4c, 0x00]), 'av01.0.08M.10'],
    ['AV1 high tier, 12 bit, profile 2', 'av01', new Uint8Array([0x81, 0x53, 0xe0, 0x00]), 'av01.2.19H.12'],
    ['AV1 too short', 'av1', new Uint8Array([0x81, 0x08]), null],
    ['VP9 record', 'vp9', new Uint8Array([1, 0, 0, 0, 2, 31, 0xa3, 9, 16, 9, 0, 0]), 'vp09.02.31.10.01.09.16.09.01'],
    ['VP9 too short', 'vp09', new Uint8Array(11), null],
    ['VP8', 'vp8', new Uint8Array([1]), 'vp8'],
    ['VVC without profile-tier-level', 'vvc1', new Uint8Array(10), 'vvc1.1.L51'],
    ['VVC too short', 'vvc', new Uint8Array(9), null],
    ['unknown codec', 'mpeg4', new Uint8Array([1, 2, 3, 4]), null],
    ['no configuration', 'h264', new Uint8Array(0), null],
    ['HEVC record too short', 'hevc', new Uint8Array(22), null],
    ['HEVC Annex B below 4K', 'hevc', annexB, null],
  ])('%s', (_name, codec, config, expected) => {
    expect(CodecParser.getCodecString(codec, config)).toBe(expected);
  });

  it('reads a VVC profile, tier and level after the skipped fields', () => {
    // 24 skipped bits, flag 1 + 7 bits, then 32 skipped bits, profile 1, tier 0, level 51.
    const bytes = new Uint8Array([0, 0, 0, 0x80, 0, 0, 0, 0, 1 << 1, 51, 0, 0]);
    expect(CodecParser.getCodecString('vvc1', bytes)).toBe('vvc1.1.L51');
    bytes[8] = (17 << 1) | 1;
    bytes[9] = 83;
    expect(CodecParser.getCodecString('vvc1', bytes)).toBe('vvc1.17.H83');
  });

  it('gives the 4K Annex B HEVC string only when the size is passed', () => {
    expect(CodecParser.getCodecString('hevc', annexB, 3840, 2160)).toBe('hvc1.2.4.L153.B0');
    expect(CodecParser.getCodecString('hevc', annexB)).toBeNull();
  });
});

describe('CodecParser.getColorSpaceInfo', () => {
  const hdr10 = { colorPrimaries: 'bt2020', colorTransfer: 'smpte2084', colorSpace: 'bt2020-ncl' };
  const main10 = hvcC({ profile: 2, compat: 0x20000000, constraints: [0x90, 0, 0, 0, 0, 0], level: 150 });
  const main = hvcC({ profile: 1, compat: 0x60000000, constraints: [0x90, 0, 0, 0, 0, 0], level: 150 });

  it.each([
    ['no configuration, 4K', 'h264', null, 3840, 2160, hdr10],
    ['no configuration, 1080p', 'h264', new Uint8Array(0), 1920, 1080, null],
    ['HEVC Annex B at 4K', 'hevc', annexB, 3840, 2160, hdr10],
    ['HEVC short record at 4K', 'hevc', new Uint8Array(10), 4096, 2160, hdr10],
    ['HEVC short record at 1080p', 'hevc', new Uint8Array(10), 1920, 1080, null],
    ['HEVC main 10 at 4K', 'hevc', main10, 3840, 2160, hdr10],
    ['HEVC main 10 at 1080p', 'hevc', main10, 1920, 1080, null],
    ['HEVC main at 4K', 'hevc', main, 3840, 2160, null],
    ['AV1 with a record', 'av1', new Uint8Array([0x81, 8, 0, 0]), 3840, 2160, null],
  ])('%s', (_name, codec, config, width, height, expected) => {
    expect(CodecParser.getColorSpaceInfo(codec, config, width, height)).toEqual(expected);
  });

  it('names the VP9 record code points', () => {
    const pq = new Uint8Array([1, 0, 0, 0, 2, 31, 0xa3, 9, 16, 9, 0, 0]);
    expect(CodecParser.getColorSpaceInfo('vp9', pq, 1920, 1080)).toEqual({
      colorPrimaries: 'bt2020', colorTransfer: 'pq', colorSpace: 'bt2020-ncl',
    });
    const odd = new Uint8Array([1, 0, 0, 0, 0, 31, 0x80, 2, 99, 1, 0, 0]);
    expect(CodecParser.getColorSpaceInfo('vp09', odd, 1920, 1080)).toEqual({
      colorPrimaries: 'unknown(2)', colorTransfer: 'unknown(99)', colorSpace: 'bt709',
    });
  });
});
