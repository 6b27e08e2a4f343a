// A decoded frame's 8-bit YUV planes made a small RGBA picture by averaging each output pixel's
// area of the picture. The thumbnail worker runs it on the bytes `VideoFrame.copyTo` gives, so a
// thumbnail costs no canvas draw (which goes through the browser's GPU process, where it waits
// behind playback's own drawing).
// The function is handed to the worker as its source text: it refers to nothing outside itself.

export interface YuvPicture {
  /** 'I420' (also I420A, the alpha plane unused) or 'NV12'. */
  format: string;
  data: Uint8Array;
  /** Offset and stride of each plane in `data`, as `copyTo` answers them. */
  layout: ReadonlyArray<{ offset: number; stride: number }>;
  width: number;
  height: number;
  /** The stream's matrix ('bt709', 'bt470bg', 'smpte170m', 'bt2020-ncl'), null when not stated. */
  matrix: string | null;
  fullRange: boolean;
}

/**
 * The picture area-averaged to width x height 8-bit RGBA, or null for a format it does not read.
 * Unstated matrices are BT.709 from 720 lines up and BT.601 below; range is limited unless stated full.
 */
export function averageYuvToRgba(picture: YuvPicture, width: number, height: number): Uint8ClampedArray | null {
  const { format, data, layout, width: w, height: h } = picture;
  const nv12 = format === 'NV12';
  if (!(nv12 || format === 'I420' || format === 'I420A') || layout.length < (nv12 ? 2 : 3)) return null;
  if (!(w >= 2 && h >= 2 && width >= 1 && height >= 1)) return null;
  const matrix = picture.matrix ?? (h >= 720 ? 'bt709' : 'smpte170m');
  const [kr, kb] = matrix === 'bt709' ? [0.2126, 0.0722] : matrix === 'bt2020-ncl' ? [0.2627, 0.0593] : [0.299, 0.114];
  const kg = 1 - kr - kb;
  const crToR = 2 * (1 - kr);
  const cbToB = 2 * (1 - kb);
  const cbToG = (cbToB * kb) / kg;
  const crToG = (crToR * kr) / kg;
  const yScale = picture.fullRange ? 1 : 255 / 219;
  const yOffset = picture.fullRange ? 0 : 16;
  const cScale = picture.fullRange ? 1 : 255 / 224;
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
      const luma = ((sum / ((y1 - y0) * (x1 - x0))) - yOffset) * yScale;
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
      cb = (cb / count - 128) * cScale;
      cr = (cr / count - 128) * cScale;
      const i = (oy * width + ox) * 4;
      out[i] = luma + crToR * cr;
      out[i + 1] = luma - cbToG * cb - crToG * cr;
      out[i + 2] = luma + cbToB * cb;
      out[i + 3] = 255;
    }
  }
  return out;
}
