// A decoded frame's 8-bit YUV planes made a small RGBA picture by averaging each output pixel's
// area of the picture. The thumbnail worker runs it on the bytes `VideoFrame.copyTo` gives, so a
// thumbnail costs no canvas draw (which goes through the browser's GPU process, where it waits
// behind playback's own drawing). The colour conversion is the renderer's (`yuvConversion`),
// worked out on the page and sent with the frame.
// The function is handed to the worker as its source text: it refers to nothing outside itself.

export interface YuvPicture {
  /** 'I420' (also I420A, the alpha plane unused) or 'NV12'. */
  format: string;
  data: Uint8Array;
  /** Offset and stride of each plane in `data`, as `copyTo` answers them. */
  layout: ReadonlyArray<{ offset: number; stride: number }>;
  width: number;
  height: number;
  /** Column-major 3 x 3 and offset on samples scaled to 0..1: RGB = matrix * (YUV - offset). */
  conversion: { matrix: ArrayLike<number>; offset: ArrayLike<number> };
}

/** The key of a stated matrix and range in the table of conversions the page gives the worker. */
export function conversionKey(matrix: string | null | undefined, fullRange: boolean | null | undefined): string {
  return `${matrix ?? ''}/${fullRange === true ? 'full' : 'limited'}`;
}

/** The picture area-averaged to width x height 8-bit RGBA, or null for a format it does not read. */
export function averageYuvToRgba(picture: YuvPicture, width: number, height: number): Uint8ClampedArray | null {
  const { format, data, layout, width: w, height: h } = picture;
  const nv12 = format === 'NV12';
  if (!(nv12 || format === 'I420' || format === 'I420A') || layout.length < (nv12 ? 2 : 3)) return null;
  if (!(w >= 2 && h >= 2 && width >= 1 && height >= 1)) return null;
  const m = picture.conversion.matrix;
  const o = picture.conversion.offset;
  // Samples stay 0..255: the offsets are scaled up, the matrix applies as it is.
  const yOffset = o[0] * 255;
  const cbOffset = o[1] * 255;
  const crOffset = o[2] * 255;
  const y = layout[0];
  const u = layout[1];
  const v = nv12 ? layout[1] : layout[2];
  const cStep = nv12 ? 2 : 1;
  const vShift = nv12 ? 1 : 0;
  const out = new Uint8ClampedArray(width * height * 4);
  for (let oy = 0; oy < height; oy++) {
    const y0 = Math.floor((oy * h) / height);
    const y1 = Math.max(y0 + 1, Math.floor(((oy + 1) * h) / height));
    const cy0 = y0 >> 1;
    const cy1 = Math.max(cy0 + 1, y1 >> 1);
    for (let ox = 0; ox < width; ox++) {
      const x0 = Math.floor((ox * w) / width);
      const x1 = Math.max(x0 + 1, Math.floor(((ox + 1) * w) / width));
      let sum = 0;
      for (let row = y0; row < y1; row++) {
        const at = y.offset + row * y.stride;
        for (let col = x0; col < x1; col++) sum += data[at + col];
      }
      const luma = sum / ((y1 - y0) * (x1 - x0)) - yOffset;
      const cx0 = x0 >> 1;
      const cx1 = Math.max(cx0 + 1, x1 >> 1);
      let cb = 0;
      let cr = 0;
      for (let row = cy0; row < cy1; row++) {
        const atU = u.offset + row * u.stride;
        const atV = v.offset + row * v.stride + vShift;
        for (let col = cx0; col < cx1; col++) {
          cb += data[atU + col * cStep];
          cr += data[atV + col * cStep];
        }
      }
      const count = (cy1 - cy0) * (cx1 - cx0);
      cb = cb / count - cbOffset;
      cr = cr / count - crOffset;
      const i = (oy * width + ox) * 4;
      out[i] = m[0] * luma + m[3] * cb + m[6] * cr;
      out[i + 1] = m[1] * luma + m[4] * cb + m[7] * cr;
      out[i + 2] = m[2] * luma + m[5] * cb + m[8] * cr;
      out[i + 3] = 255;
    }
  }
  return out;
}
