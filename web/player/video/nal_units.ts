// NAL unit views of AVC / HEVC / VVC packets: Annex B (start codes) or 4-byte big-endian lengths.

const HEVC_AUD = 35;

function startCodeLength(data: Uint8Array, i: number): number {
  if (data[i] === 0 && data[i + 1] === 0) {
    if (data[i + 2] === 1) return 3;
    if (data[i + 2] === 0 && data[i + 3] === 1) return 4;
  }
  return 0;
}

export function isAnnexB(data: Uint8Array): boolean {
  return data.length >= 3 && startCodeLength(data, 0) > 0;
}

/** The NAL units of an Annex B packet (without their start codes and trailing zero bytes). */
export function splitAnnexBNalUnits(data: Uint8Array): Uint8Array[] {
  const units: Uint8Array[] = [];
  let start = -1;
  for (let i = 0; i + 2 < data.length;) {
    const sc = startCodeLength(data, i);
    if (sc) {
      if (start >= 0) units.push(data.subarray(start, i));
      i += sc;
      start = i;
    } else {
      i++;
    }
  }
  if (start >= 0 && start < data.length) units.push(data.subarray(start));
  // Zero bytes before a start code belong to the byte stream (trailing_zero_8bits): a NAL unit
  // never ends in one.
  return units.map(trimTrailingZeros).filter((u) => u.length > 0);
}

function trimTrailingZeros(unit: Uint8Array): Uint8Array {
  let end = unit.length;
  while (end > 0 && unit[end - 1] === 0) end--;
  return end === unit.length ? unit : unit.subarray(0, end);
}

/** The NAL units of a length-prefixed packet, or null when a length runs past the end. */
export function splitLengthPrefixed(data: Uint8Array): Uint8Array[] | null {
  const units: Uint8Array[] = [];
  let i = 0;
  while (i < data.length) {
    if (i + 4 > data.length) return null;
    const length = ((data[i] << 24) | (data[i + 1] << 16) | (data[i + 2] << 8) | data[i + 3]) >>> 0;
    i += 4;
    if (length === 0 || i + length > data.length) return null;
    units.push(data.subarray(i, i + length));
    i += length;
  }
  return units;
}

/** The first two header bytes of every NAL unit of the packet (Annex B or length-prefixed), or null. */
export function nalUnitHeaders(data: Uint8Array): Array<[number, number]> | null {
  const units = isAnnexB(data) ? splitAnnexBNalUnits(data) : splitLengthPrefixed(data);
  if (!units || units.length === 0) return null;
  return units.map((u) => [u[0], u.length > 1 ? u[1] : 0]);
}

/** A length-prefixed HEVC packet without its access-unit delimiters; other packets unchanged. */
export function stripAudLengthPrefixed(data: Uint8Array): Uint8Array {
  if (data.length < 5 || isAnnexB(data)) return data;
  const units = splitLengthPrefixed(data);
  if (!units) return data;
  const kept = units.filter((u) => ((u[0] >> 1) & 0x3f) !== HEVC_AUD);
  if (kept.length === units.length || kept.length === 0) return data;
  const out = new Uint8Array(kept.reduce((sum, u) => sum + 4 + u.length, 0));
  let offset = 0;
  for (const u of kept) {
    out[offset] = u.length >>> 24;
    out[offset + 1] = (u.length >>> 16) & 0xff;
    out[offset + 2] = (u.length >>> 8) & 0xff;
    out[offset + 3] = u.length & 0xff;
    out.set(u, offset + 4);
    offset += 4 + u.length;
  }
  return out;
}

type NalFamily = 'avc' | 'hevc' | 'vvc' | null;

export function nalFamily(codec: string): NalFamily {
  const name = codec.toLowerCase();
  if (name === 'h264' || name === 'avc1') return 'avc';
  if (name === 'hevc' || name === 'h265' || name === 'hvc1') return 'hevc';
  if (name === 'vvc' || name === 'vvc1' || name === 'vvi1') return 'vvc';
  return null;
}

/**
 * Whether a key packet likely starts a sync point (IDR-type picture). True for codecs without
 * NAL units and for packets whose units cannot be read; otherwise the first picture unit decides.
 */
export function isLikelySyncFrame(codec: string, data: Uint8Array): boolean {
  const family = nalFamily(codec);
  if (!family) return true;
  const headers = nalUnitHeaders(data);
  if (!headers) return true;
  for (const [first, second] of headers) {
    if (family === 'avc') {
      const type = first & 0x1f;
      if (type >= 1 && type <= 5) return type === 5;
    } else if (family === 'hevc') {
      const type = (first >> 1) & 0x3f;
      if (type <= 31) return type >= 16 && type <= 20;
    } else {
      const type = (second >> 3) & 0x1f;
      if (type <= 11) return type === 7 || type === 8;
    }
  }
  return true;
}
