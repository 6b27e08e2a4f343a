// Where a seek lands in the file, estimated for the native warm-up hint: the target's share of
// the duration times the file size. The target is clamped to the medium first.

/** The byte offset to warm for a seek to `target` seconds. */
export function seekHintOffset(target: number, duration: number, fileSize: number): number {
  if (!(duration > 0) || !Number.isFinite(target)) return 0;
  const clamped = Math.min(duration, Math.max(0, target));
  const size = Number.isFinite(fileSize) && fileSize > 0 ? fileSize : 0;
  return Math.floor((clamped / duration) * size);
}

/** `seconds` clamped to [0, duration], or 0 while the duration is unknown. */
export function clampToDuration(seconds: number, duration: number): number {
  if (!(duration > 0)) return 0;
  return Math.min(duration, Math.max(0, seconds));
}
