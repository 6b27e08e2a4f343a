import { describe, expect, it } from 'vitest';
import { yuvConversion } from '../render/frame_planes';
import { averageYuvToRgba, type YuvPicture } from './yuv_thumbnail';

type Sample = (x: number, y: number) => [number, number, number];

interface Colour {
  matrix?: string;
  fullRange?: boolean;
}

/**
 * A picture of the given samples with the renderer's conversion for its colour; every row is
 * padded with bytes the reader must skip.
 */
function picture(format: 'I420' | 'NV12', width: number, height: number, sample: Sample, colour: Colour = {}): YuvPicture {
  const pad = 16;
  const cw = Math.ceil(width / 2);
  const ch = Math.ceil(height / 2);
  const yStride = width + pad;
  const cStride = (format === 'NV12' ? 2 * cw : cw) + pad;
  const planes = format === 'NV12' ? [yStride * height, cStride * ch] : [yStride * height, cStride * ch, cStride * ch];
  const data = new Uint8Array(planes.reduce((a, b) => a + b)).fill(255);
  const layout = planes.map((_, i) => ({ offset: planes.slice(0, i).reduce((a, b) => a + b, 0), stride: i === 0 ? yStride : cStride }));
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) data[layout[0].offset + y * yStride + x] = sample(x, y)[0];
  for (let y = 0; y < ch; y++) {
    for (let x = 0; x < cw; x++) {
      const [, cb, cr] = sample(2 * x, 2 * y);
      if (format === 'NV12') {
        data[layout[1].offset + y * cStride + 2 * x] = cb;
        data[layout[1].offset + y * cStride + 2 * x + 1] = cr;
      } else {
        data[layout[1].offset + y * cStride + x] = cb;
        data[layout[2].offset + y * cStride + x] = cr;
      }
    }
  }
  const conversion = yuvConversion(colour.matrix ?? null, colour.fullRange ?? false, height)!;
  return { format, data, layout, width, height, conversion };
}

const pixel = (rgba: Uint8ClampedArray, width: number, x: number, y: number) => [...rgba.subarray((y * width + x) * 4, (y * width + x) * 4 + 4)];

describe('averageYuvToRgba', () => {
  it.each([
    ['I420, 720 lines, unstated matrix: BT.709 limited red', picture('I420', 1280, 720, () => [63, 102, 240])],
    ['NV12, 720 lines, unstated matrix: BT.709 limited red', picture('NV12', 1280, 720, () => [63, 102, 240])],
    ['I420, 360 lines, unstated matrix: BT.601 limited red', picture('I420', 640, 360, () => [81, 90, 240])],
    ['I420, stated BT.601 on 720 lines', picture('I420', 1280, 720, () => [81, 90, 240], { matrix: 'smpte170m' })],
    ['NV12, full range BT.709 red', picture('NV12', 64, 36, () => [54, 99, 255], { matrix: 'bt709', fullRange: true })],
  ])('%s', (_, yuv) => {
    const rgba = averageYuvToRgba(yuv, 16, 9)!;
    expect(rgba).toHaveLength(16 * 9 * 4);
    for (const [x, y] of [[0, 0], [15, 8], [7, 4]]) {
      const [r, g, b, a] = pixel(rgba, 16, x, y);
      expect([Math.abs(r - 255), g, b, a].every((v, i) => (i === 3 ? v === 255 : v <= 3))).toBe(true);
    }
  });

  it('averages each output pixel over its own area of the picture', () => {
    // Black left, white right (full range) with a 3 px odd strip: 9 px become 3.
    const yuv = picture('I420', 9, 4, (x) => [x < 3 ? 0 : x < 6 ? 128 : 255, 128, 128], { fullRange: true, matrix: 'bt709' });
    const rgba = averageYuvToRgba(yuv, 3, 1)!;
    expect([0, 1, 2].map((x) => pixel(rgba, 3, x, 0)[1])).toEqual([0, 128, 255]);
  });

  it('leaves formats it does not read to the caller', () => {
    expect(averageYuvToRgba({ ...picture('I420', 8, 8, () => [16, 128, 128]), format: 'RGBA' }, 4, 4)).toBeNull();
    expect(averageYuvToRgba({ ...picture('I420', 8, 8, () => [16, 128, 128]), layout: [{ offset: 0, stride: 8 }] }, 4, 4)).toBeNull();
  });
});
