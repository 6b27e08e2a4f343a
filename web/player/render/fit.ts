// How the picture is scaled into the canvas for each fit mode.
export type FitMode = 'contain' | 'cover' | 'fill' | 'zoom' | 'control';

export const ZOOM_FACTOR = 1.25;
/** Pixels kept free below the picture in "control" mode (the controls' height). */
export const CONTROL_BAR_PX = 72;

/** Scale factors (content pixels to canvas pixels) for `mode`. */
export function fitScale(mode: FitMode | string, canvasW: number, canvasH: number, contentW: number, contentH: number): { x: number; y: number } {
  if (contentW <= 0 || contentH <= 0 || canvasW <= 0 || canvasH <= 0) return { x: 1, y: 1 };
  const sx = canvasW / contentW;
  const sy = canvasH / contentH;
  switch (mode) {
    case 'fill':
      return { x: sx, y: sy };
    case 'cover': {
      const s = Math.max(sx, sy);
      return { x: s, y: s };
    }
    case 'zoom': {
      const s = ZOOM_FACTOR * Math.max(sx, sy);
      return { x: s, y: s };
    }
    case 'control': {
      const s = Math.min(sx, Math.max(1, canvasH - CONTROL_BAR_PX) / contentH);
      return { x: s, y: s };
    }
    default: {
      const s = Math.min(sx, sy);
      return { x: s, y: s };
    }
  }
}
