// Black-bar detection for automatic cropping: from a small RGBA copy of the frame (rows top
// first) to the crop rectangle that hides letterbox and pillarbox bars, and a tracker that
// applies a new crop only once it has been measured several times in a row, so the crop does
// not flicker with the picture.

/** Fractions of the picture: (x0, y0) top-left, (x1, y1) bottom-right. */
export interface CropRect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export interface FrameSample {
  width: number;
  height: number;
  /** RGBA, 4 bytes a pixel, rows top first. */
  data: Uint8Array | Uint8ClampedArray;
}

export const FULL_CROP: Readonly<CropRect> = Object.freeze({ x0: 0, y0: 0, x1: 1, y1: 1 });

/** A bar pixel: at most this luma (0-255); covers limited-range black (16) plus coding noise. */
const BAR_LUMA = 28;
/** A bar line may hold this share of brighter pixels (noise, a logo's edge). */
const BAR_BRIGHT_SHARE = 0.06;
/** Bars thinner than this share of a side are left alone. */
const MIN_BAR = 0.02;
/** Up to this many non-bar lines at the very edge are taken for noise when a bar follows them. */
const EDGE_NOISE_LINES = 2;
/** The picture left after cropping keeps at least this share of each side. */
const MIN_CONTENT = 0.4;
/** Content this dark on average (luma) is a dark scene: its dark edges prove nothing. */
const DARK_SCENE_LUMA = 40;
/** Two crops closer than this (per edge) count as the same. */
const CROP_TOLERANCE = 0.015;
/** Measurements in a row a new crop needs before it is applied. */
export const CROP_CONFIRMATIONS = 3;

function lumaPlane(sample: FrameSample): Float32Array | null {
  const { width, height, data } = sample;
  if (!(Number.isInteger(width) && Number.isInteger(height) && width > 0 && height > 0)) return null;
  if (data.length < width * height * 4) return null;
  const luma = new Float32Array(width * height);
  for (let i = 0; i < luma.length; i++) {
    luma[i] = 0.2126 * data[i * 4] + 0.7152 * data[i * 4 + 1] + 0.0722 * data[i * 4 + 2];
  }
  return luma;
}

/** Counts the bar lines from one edge; `isBar(k)` tells whether line k, counted from that edge, is dark. */
function barLines(count: number, isBar: (k: number) => boolean): number {
  const minBar = Math.max(1, Math.ceil(count * MIN_BAR));
  for (let skip = 0; skip <= EDGE_NOISE_LINES && skip < count; skip++) {
    let k = skip;
    while (k < count && isBar(k)) k++;
    // The first `skip` lines are taken for noise only when a real bar follows them.
    if (k - skip >= minBar) return k;
  }
  return 0;
}

/**
 * The crop that removes the frame's black bars, or null when the frame cannot tell (unusable
 * sample, a dark scene, or "bars" that would leave too little picture). Top and bottom bars
 * are cut to the thinner of the two, and so are left and right, since real bars are
 * symmetric while a dark sky or floor is not.
 */
export function measureBars(sample: FrameSample): CropRect | null {
  const luma = lumaPlane(sample);
  if (!luma) return null;
  const { width, height } = sample;
  const lineIsBar = (get: (i: number) => number, length: number) => {
    let bright = 0;
    for (let i = 0; i < length; i++) if (get(i) > BAR_LUMA) bright++;
    return bright <= length * BAR_BRIGHT_SHARE;
  };
  const rowIsBar = (y: number) => lineIsBar((x) => luma[y * width + x], width);
  const colIsBar = (x: number) => lineIsBar((y) => luma[y * width + x], height);
  const top = barLines(height, (k) => rowIsBar(k));
  const bottom = barLines(height, (k) => rowIsBar(height - 1 - k));
  const left = barLines(width, (k) => colIsBar(k));
  const right = barLines(width, (k) => colIsBar(width - 1 - k));
  let vertical = Math.min(top, bottom);
  let horizontal = Math.min(left, right);
  if (vertical < height * MIN_BAR) vertical = 0;
  if (horizontal < width * MIN_BAR) horizontal = 0;
  if (height - 2 * vertical < height * MIN_CONTENT || width - 2 * horizontal < width * MIN_CONTENT) return null;
  let sum = 0;
  for (let y = vertical; y < height - vertical; y++) {
    for (let x = horizontal; x < width - horizontal; x++) sum += luma[y * width + x];
  }
  const mean = sum / ((height - 2 * vertical) * (width - 2 * horizontal));
  if (mean < DARK_SCENE_LUMA) return null;
  return { x0: horizontal / width, y0: vertical / height, x1: 1 - horizontal / width, y1: 1 - vertical / height };
}

export function sameCrop(a: CropRect, b: CropRect): boolean {
  return Math.abs(a.x0 - b.x0) <= CROP_TOLERANCE && Math.abs(a.y0 - b.y0) <= CROP_TOLERANCE
    && Math.abs(a.x1 - b.x1) <= CROP_TOLERANCE && Math.abs(a.y1 - b.y1) <= CROP_TOLERANCE;
}

/**
 * Applies a measured crop once it has held for `CROP_CONFIRMATIONS` measurements. The first
 * measurement after a reset (cropping just turned on, a new track) is applied at once: there
 * is no earlier crop to flicker against.
 */
export class BarTracker {
  applied: CropRect = { ...FULL_CROP };
  private candidate: CropRect | null = null;
  private seen = 0;
  private settled = false;

  /** Takes one measurement (null: the frame could not tell); answers the new crop when it changes. */
  update(measured: CropRect | null): CropRect | null {
    if (!measured) return null;
    if (!this.settled) {
      this.settled = true;
      if (sameCrop(measured, this.applied)) return null;
      this.applied = measured;
      return { ...measured };
    }
    if (sameCrop(measured, this.applied)) {
      this.candidate = null;
      this.seen = 0;
      return null;
    }
    if (this.candidate && sameCrop(measured, this.candidate)) this.seen++;
    else {
      this.candidate = measured;
      this.seen = 1;
    }
    if (this.seen < CROP_CONFIRMATIONS) return null;
    this.applied = measured;
    this.candidate = null;
    this.seen = 0;
    return { ...measured };
  }

  reset(): void {
    this.applied = { ...FULL_CROP };
    this.candidate = null;
    this.seen = 0;
    this.settled = false;
  }
}
