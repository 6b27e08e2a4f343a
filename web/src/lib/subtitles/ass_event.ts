/** One converted ASS Dialogue line. */
export interface AssEvent {
  start: string;
  end: string;
  startSec: number;
  endSec: number;
  layer: number;
  /** Cue settings suffix of the timing line ("" or " line:..% position:..% align:.."). */
  settings: string;
  /** Cue text as HTML. */
  text: string;
  styleName: string;
  isKaraoke: boolean;
  isSpecial: boolean;
  /** \pos coordinates in script pixels, or null. */
  posX: number | null;
  posY: number | null;
}

/** Sorts by start, then by layer, keeping the order of equal records. */
export function byStartThenLayer(a: AssEvent, b: AssEvent): number {
  return a.startSec - b.startSec || a.layer - b.layer;
}
