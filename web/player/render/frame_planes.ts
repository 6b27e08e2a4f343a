// The plane layout of a frame copied out of a VideoFrame, and the YUV to RGB conversion for its
// colour space: what the renderer's memory upload path needs to know about a frame.

export type PlaneFormat = 'I420' | 'NV12' | 'RGBA' | 'RGBX';

export interface Plane {
  offset: number;
  stride: number;
  width: number;
  height: number;
}

export interface PlaneLayout {
  format: PlaneFormat;
  width: number;
  height: number;
  planes: Plane[];
  /** Bytes of the whole copy. */
  size: number;
}

/**
 * The tightly packed layout of a `width` x `height` picture, or null for a format the memory path
 * does not take (10-bit, 4:2:2, 4:4:4, alpha, BGR order) or an odd size (chroma would not align).
 */
export function planeLayout(format: string | null, width: number, height: number): PlaneLayout | null {
  if (!(width > 0 && height > 0) || width % 2 !== 0 || height % 2 !== 0) return null;
  const luma = width * height;
  const cw = width / 2;
  const ch = height / 2;
  switch (format) {
    case 'I420':
      return {
        format, width, height, size: luma + 2 * cw * ch, planes: [
          { offset: 0, stride: width, width, height },
          { offset: luma, stride: cw, width: cw, height: ch },
          { offset: luma + cw * ch, stride: cw, width: cw, height: ch },
        ],
      };
    case 'NV12':
      return {
        format, width, height, size: luma + 2 * cw * ch, planes: [
          { offset: 0, stride: width, width, height },
          { offset: luma, stride: 2 * cw, width: cw, height: ch },
        ],
      };
    case 'RGBA':
    case 'RGBX':
      return { format, width, height, size: 4 * luma, planes: [{ offset: 0, stride: 4 * width, width, height }] };
    default:
      return null;
  }
}

// Kr, Kb of the YUV matrices by their WebCodecs names.
const MATRIX_WEIGHTS: Record<string, [number, number]> = {
  bt709: [0.2126, 0.0722],
  bt470bg: [0.299, 0.114],
  smpte170m: [0.299, 0.114],
  'bt2020-ncl': [0.2627, 0.0593],
};

/** The matrices `yuvConversion` converts (besides an unstated one). */
export const YUV_MATRICES: readonly string[] = Object.keys(MATRIX_WEIGHTS);

export interface YuvConversion {
  /** Column-major 3 x 3: RGB = matrix * (YUV - offset). */
  matrix: Float32Array;
  offset: Float32Array;
}

/**
 * The conversion of 8-bit YUV samples (0..1) to RGB for a frame's stated matrix and range; an
 * unstated matrix is BT.709 for HD pictures and BT.601 below, as players assume. Null for a matrix
 * that is not YUV (RGB) or has no weights here, so the frame takes the engine's own upload.
 */
export function yuvConversion(matrix: string | null | undefined, fullRange: boolean | null | undefined, height: number): YuvConversion | null {
  const name = matrix ?? (height >= 720 ? 'bt709' : 'smpte170m');
  const weights = MATRIX_WEIGHTS[name];
  if (!weights) return null;
  const [kr, kb] = weights;
  const kg = 1 - kr - kb;
  const ys = fullRange ? 1 : 255 / 219;
  const cs = fullRange ? 1 : 255 / 224;
  const yo = fullRange ? 0 : 16 / 255;
  // R = Y + 2(1-Kr) Cr;  G = Y - 2Kb(1-Kb)/Kg Cb - 2Kr(1-Kr)/Kg Cr;  B = Y + 2(1-Kb) Cb
  return {
    matrix: new Float32Array([
      ys, ys, ys,
      0, (-2 * kb * (1 - kb) / kg) * cs, 2 * (1 - kb) * cs,
      2 * (1 - kr) * cs, (-2 * kr * (1 - kr) / kg) * cs, 0,
    ]),
    offset: new Float32Array([yo, 128 / 255, 128 / 255]),
  };
}
