// Cues of embedded subtitle streams as the overlay shows them.

/** A text cue: lines separated by newlines, with <i>, <b>, <u> and <font color> allowed. */
export interface TextCue {
  start: number;
  end: number;
  text: string;
}

/** A picture cue: an RGBA bitmap placed at `position` on the subtitle's own plane. */
export interface ImageCue {
  start: number;
  end: number;
  image: ImageBitmap | HTMLCanvasElement | OffscreenCanvas | { width: number; height: number; data: Uint8ClampedArray };
  position: { x?: number; y?: number };
  /** The subtitle plane the position refers to (the video's size), when known. */
  plane?: { width: number; height: number };
}

export type SubtitleCue = TextCue | ImageCue;

export interface SubtitleImageInfo {
  width: number;
  height: number;
  x: number;
  y: number;
}

export function isImageCue(cue: SubtitleCue): cue is ImageCue {
  return (cue as ImageCue).image !== undefined;
}
