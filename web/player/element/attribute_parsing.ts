// Parsing of the element's attributes into the values it acts on.

export const KNOWN_ENGINES = ['wasm', 'shaka', 'dashjs', 'hlsjs', 'native'] as const;
export type EngineName = (typeof KNOWN_ENGINES)[number];
export type LoopMode = 'off' | 'one' | 'all';

/** The `engine` list: lower-cased, "demuxer" and "vexi" mean wasm, unknown names and repeats dropped. */
export function parseEngineList(value: string | null): EngineName[] {
  const engines: EngineName[] = [];
  for (const raw of (value ?? '').toLowerCase().split(/[\s,]+/)) {
    const name = raw === 'demuxer' || raw === 'vexi' ? 'wasm' : raw;
    if ((KNOWN_ENGINES as readonly string[]).includes(name) && !engines.includes(name as EngineName)) engines.push(name as EngineName);
  }
  return engines;
}

export function parseLoopMode(value: string | null): LoopMode {
  if (value === null) return 'off';
  const lower = value.toLowerCase();
  if (/false|off|no|none/.test(lower)) return 'off';
  if (/all|playlist|queue|wrap/.test(lower)) return 'all';
  if (/\d/.test(lower) && !/one|item|single/.test(lower)) return 'all';
  return 'one';
}

/** Float parsing as the attribute setters use it: 0 for an empty or unparsable value. */
export function parseNumber(value: string | null, fallback = 0): number {
  const parsed = Number.parseFloat(value ?? '');
  return Number.isFinite(parsed) ? parsed : fallback;
}

/** `probesize`: whole bytes, with an optional k/kb (x 1,024) or m/mb (x 1,048,576) suffix. */
export function parseProbeSize(value: string | null): number {
  const match = /^\s*(\d+(?:\.\d+)?)\s*(k|kb|m|mb)?\s*$/i.exec(value ?? '');
  if (!match) return 0;
  const unit = (match[2] ?? '').toLowerCase();
  const factor = unit.startsWith('k') ? 1_024 : unit.startsWith('m') ? 1_048_576 : 1;
  return Math.floor(Number(match[1]) * factor);
}

/** `probeduration`: whole milliseconds. */
export function parseProbeDuration(value: string | null): number {
  const parsed = Number(value);
  return Number.isFinite(parsed) && value !== null && value.trim() !== '' ? Math.floor(parsed) : 0;
}

/** `sw`: "auto" or "false" is automatic, absent is automatic, any other value forces software. */
export function parseSoftwareAttribute(value: string | null): 'auto' | 'software' {
  if (value === null) return 'auto';
  const lower = value.trim().toLowerCase();
  return lower === 'auto' || lower === 'false' ? 'auto' : 'software';
}

export const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
