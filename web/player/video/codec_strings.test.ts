// The manual codec strings carry the stream's own colour description: VP9 and AV1 fields from the
// colour the stream states (and its pixel format), the profile's defaults only where it says nothing.
import { describe, expect, it } from 'vitest';
import { manualCodecString, withAv1Colour } from './codec_strings';
import type { VideoStreamTrack } from './software_video_decoder';

const vp9 = (extra: Partial<VideoStreamTrack>): VideoStreamTrack => ({ id: 0, codec: 'vp9', width: 1280, profile: 0, ...extra });
const av1 = (extra: Partial<VideoStreamTrack>): VideoStreamTrack => ({ id: 0, codec: 'av1', width: 1280, ...extra });

describe('codec strings with the stream\'s colour', () => {
  it.each([
    ['8-bit VP9 that states nothing: the BT.709 default', vp9({ pixelFormat: 'yuv420p' }), 'vp09.00.31.08.01.01.01.01.00'],
    ['8-bit VP9 in BT.601 (PAL)', vp9({ pixelFormat: 'yuv420p', colorRange: 'tv', streamColor: { primaries: 'bt470bg', transfer: 'smpte170m', matrix: 'bt470bg' } }),
      'vp09.00.31.08.01.05.06.05.00'],
    ['full-range VP9 in BT.709', vp9({ pixelFormat: 'yuv420p', colorRange: 'pc', streamColor: { primaries: 'bt709', transfer: 'bt709', matrix: 'bt709' } }),
      'vp09.00.31.08.01.01.01.01.01'],
    ['10-bit HLG VP9 (profile 2)', vp9({ profile: 2, pixelFormat: 'yuv420p10le', streamColor: { primaries: 'bt2020', transfer: 'arib-std-b67', matrix: 'bt2020-ncl' } }),
      'vp09.02.31.10.01.09.18.09.00'],
    ['10-bit VP9 that states nothing: the BT.2020 / PQ default', vp9({ profile: 2, pixelFormat: 'yuv420p10le' }), 'vp09.02.31.10.01.09.16.09.00'],
    ['4:4:4 VP9 (profile 1), only the matrix stated', vp9({ profile: 1, pixelFormat: 'yuv444p', width: 3840, streamColor: { matrix: 'smpte170m' } }),
      'vp09.01.51.08.03.01.01.06.00'],
    ['VP9 naming a colour H.273 has no code for keeps that field\'s default', vp9({ streamColor: { primaries: 'reserved' } }),
      'vp09.00.31.08.01.01.01.01.00'],
  ])('%s', (_name, track, expected) => {
    expect(manualCodecString(track)).toBe(expected);
  });

  it.each([
    ['AV1 that states nothing: the short form', av1({ pixelFormat: 'yuv420p' }), 'av01.0.01M.08'],
    ['AV1 in HDR10', av1({ pixelFormat: 'yuv420p10le', colorRange: 'tv', streamColor: { primaries: 'bt2020', transfer: 'smpte2084', matrix: 'bt2020nc' } }),
      'av01.0.01M.10.0.110.09.16.09.0'],
    ['full-range 4:4:4 AV1 without a stated colour', av1({ pixelFormat: 'yuv444p', colorRange: 'pc' }), 'av01.0.01M.08.0.000.01.01.01.1'],
  ])('%s', (_name, track, expected) => {
    expect(manualCodecString(track)).toBe(expected);
  });

  it('the string made from an av1C record gets the stream\'s colour too', () => {
    const hlg = av1({ streamColor: { primaries: 'bt2020', transfer: 'arib-std-b67', matrix: 'bt2020nc' } });
    expect(withAv1Colour('av01.0.04M.10', hlg)).toBe('av01.0.04M.10.0.110.09.18.09.0');
    expect(withAv1Colour('av01.0.04M.10', av1({}))).toBe('av01.0.04M.10');
  });
});
