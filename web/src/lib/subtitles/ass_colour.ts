/** ASS colours: "&H[AA]BBGGRR[&]" or a decimal 0xBBGGRR, turned into #rrggbb. */

const HEX_COLOUR = /&H([0-9a-f]{2})?([0-9a-f]{6})&?/i;

function bgrToHex(bgr: string): string {
  const b = bgr.slice(0, 2);
  const g = bgr.slice(2, 4);
  const r = bgr.slice(4, 6);
  return `#${r}${g}${b}`.toLowerCase();
}

/** The colour of an ASS colour value as #rrggbb, or null (a decimal 0, black, gives null too). */
export function parseAssColour(value: string): string | null {
  const hex = HEX_COLOUR.exec(value);
  if (hex) return bgrToHex(hex[2]);
  const trimmed = value.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const decimal = Number(trimmed);
  if (!(decimal > 0)) return null;
  return bgrToHex((decimal % 0x1000000).toString(16).padStart(6, '0'));
}
