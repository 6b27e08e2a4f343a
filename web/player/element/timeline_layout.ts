// Where the timeline panel's thumbnails sit on the medium: evenly spaced over its whole length,
// each slot showing the picture at its middle, and which slot the playhead is in.

/** Thumbnails in the strip at most; fewer for short media, at least a second apart. */
export const MAX_THUMBNAILS = 16;
/** The widest thumbnail made, in picture pixels. */
export const MAX_THUMBNAIL_WIDTH = 192;

export interface TimelineSlot {
  /** Where the slot begins and ends on the medium, seconds. */
  start: number;
  end: number;
  /** The time its thumbnail shows and a click seeks to: the slot's middle. */
  time: number;
}

/** The slots of a medium of `duration` seconds; none without a duration. */
export function timelineSlots(duration: number, max = MAX_THUMBNAILS): TimelineSlot[] {
  if (!(duration > 0) || !Number.isFinite(duration)) return [];
  const count = Math.max(1, Math.min(max, Math.floor(duration)));
  const width = duration / count;
  return Array.from({ length: count }, (_v, i) => ({ start: i * width, end: (i + 1) * width, time: (i + 0.5) * width }));
}

/** The slot the playhead is in (the last one at the very end), -1 without slots. */
export function slotAt(slots: readonly TimelineSlot[], time: number): number {
  if (slots.length === 0 || !Number.isFinite(time)) return -1;
  const index = slots.findIndex((slot) => time < slot.end);
  return index < 0 ? slots.length - 1 : Math.max(0, index);
}

/** The thumbnail's size: at most `maxWidth` wide (never wider than the picture), the aspect ratio kept. */
export function thumbnailSize(width: number, height: number, maxWidth = MAX_THUMBNAIL_WIDTH): { width: number; height: number } {
  if (!(width > 0) || !(height > 0)) return { width: maxWidth, height: Math.round((maxWidth * 9) / 16) };
  const w = Math.min(maxWidth, width);
  return { width: w, height: Math.max(1, Math.round((w * height) / width)) };
}
