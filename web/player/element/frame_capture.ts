// Reading the picture back: whether it is blank (a 16 x 16 reduction whose
// brightest and darkest pixels differ by less than 6), for the snapshot's
// fallback to the decoded frame and for the media-session artwork.

const REDUCTION = 16;
const MIN_SPREAD = 6;

/** Brightest minus darkest pixel (the brightest channel of each) of RGBA data. */
export function brightnessSpread(rgba: Uint8ClampedArray): number {
  let low = 255;
  let high = 0;
  for (let i = 0; i < rgba.length; i += 4) {
    const value = Math.max(rgba[i], rgba[i + 1], rgba[i + 2]);
    if (value < low) low = value;
    if (value > high) high = value;
  }
  return rgba.length === 0 ? 0 : high - low;
}

/** Whether `source` shows nothing: true also when it cannot be read back at all. */
export function looksBlank(source: CanvasImageSource): boolean {
  const canvas = document.createElement('canvas');
  canvas.width = REDUCTION;
  canvas.height = REDUCTION;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (!context) return true;
  try {
    context.drawImage(source, 0, 0, REDUCTION, REDUCTION);
    return brightnessSpread(context.getImageData(0, 0, REDUCTION, REDUCTION).data) < MIN_SPREAD;
  } catch {
    return true;
  }
}

/** A canvas holding `frame` at its display size, for an encoder to read. */
export function canvasOf(frame: VideoFrame): HTMLCanvasElement | null {
  const canvas = document.createElement('canvas');
  canvas.width = frame.displayWidth;
  canvas.height = frame.displayHeight;
  const context = canvas.getContext('2d');
  if (!context) return null;
  context.drawImage(frame, 0, 0);
  return canvas;
}
