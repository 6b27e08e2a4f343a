/** WebVTT timestamps (HH:MM:SS.mmm, hours at least two digits). */

function pad(value: number, width: number): string {
  return String(value).padStart(width, '0');
}

/** Formats seconds as a WebVTT timestamp, rounded to the nearest millisecond. */
export function formatVttTime(seconds: number): string {
  const totalMs = Math.max(0, Math.round(seconds * 1000));
  const ms = totalMs % 1000;
  const totalSec = Math.floor(totalMs / 1000);
  const sec = totalSec % 60;
  const min = Math.floor(totalSec / 60) % 60;
  const hours = Math.floor(totalSec / 3600);
  return `${pad(hours, 2)}:${pad(min, 2)}:${pad(sec, 2)}.${pad(ms, 3)}`;
}

/**
 * Reads "H:MM:SS.fff" or "MM:SS.fff" into seconds. Each part is read as a leading
 * decimal number (an unreadable part counts 0; a comma ends the number, so
 * "01,500" reads as 1); any other shape gives 0.
 */
export function parseVttTime(value: string): number {
  const parts = value.split(':');
  const read = (part: string): number => {
    const n = parseFloat(part);
    return Number.isNaN(n) ? 0 : n;
  };
  if (parts.length === 3) return read(parts[0]) * 3600 + read(parts[1]) * 60 + read(parts[2]);
  if (parts.length === 2) return read(parts[0]) * 60 + read(parts[1]);
  return 0;
}
