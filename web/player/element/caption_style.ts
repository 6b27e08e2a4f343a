// The viewer's caption style, kept in local storage as `vexi.subtitleSettings`: read once at
// connection, checked value by value (outside input), and turned into the custom properties the
// caption lines are styled with.
export const CAPTION_SETTINGS_KEY = 'vexi.subtitleSettings';

export type CaptionEdge = 'none' | 'shadow' | 'outline' | 'raised';

export interface CaptionStyle {
  sizeMult: number;
  color: string;
  bgAlpha: number;
  edge: CaptionEdge;
  posX: number;
  posY: number;
}

export const DEFAULT_CAPTION_STYLE: Readonly<CaptionStyle> = Object.freeze({
  sizeMult: 1, color: '#FFFFFF', bgAlpha: 0.75, edge: 'shadow', posX: 0, posY: 0,
});

const EDGES: Record<CaptionEdge, string> = {
  none: 'none',
  shadow: '0 2px 4px rgba(0,0,0,.9), 0 0 2px rgba(0,0,0,.8)',
  outline: '-1px -1px 0 #000, 1px -1px 0 #000, -1px 1px 0 #000, 1px 1px 0 #000, 0 0 3px #000',
  raised: '1px 1px 0 #222, 2px 2px 0 #000, 3px 3px 2px rgba(0,0,0,.6)',
};

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The stored text parsed and checked; every missing or bad value keeps its default. */
export function parseCaptionStyle(text: string | null): CaptionStyle {
  const style: CaptionStyle = { ...DEFAULT_CAPTION_STYLE };
  let value: unknown;
  try {
    value = text ? JSON.parse(text) : null;
  } catch {
    return style;
  }
  if (!value || typeof value !== 'object') return style;
  const v = value as Record<string, unknown>;
  if (finite(v.sizeMult) && v.sizeMult > 0) style.sizeMult = v.sizeMult;
  if (typeof v.color === 'string' && v.color.trim()) style.color = v.color.trim();
  if (finite(v.bgAlpha)) style.bgAlpha = clamp(v.bgAlpha, 0, 1);
  if (typeof v.edge === 'string' && v.edge in EDGES) style.edge = v.edge as CaptionEdge;
  if (finite(v.posX)) style.posX = clamp(v.posX, -100, 100);
  if (finite(v.posY)) style.posY = clamp(v.posY, -100, 100);
  return style;
}

/** Luma 0-1 of a #RGB or #RRGGBB colour; null for any other notation. */
export function colorLuma(color: string): number | null {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(color.trim());
  if (!m) return null;
  const hex = m[1].length === 3 ? [...m[1]].map((c) => c + c).join('') : m[1];
  const [r, g, b] = [0, 2, 4].map((i) => Number.parseInt(hex.slice(i, i + 2), 16));
  return (0.299 * r + 0.587 * g + 0.114 * b) / 255;
}

/** The custom properties of a caption style: a light backdrop behind dark text, else a dark one. */
export function captionProperties(style: CaptionStyle): Record<string, string> {
  const luma = colorLuma(style.color);
  return {
    '--vexi-sub-size-mult': String(style.sizeMult),
    '--vexi-sub-color': style.color,
    '--vexi-sub-bg-rgb': luma !== null && luma < 0.5 ? '245, 245, 245' : '8, 8, 8',
    '--vexi-sub-bg-alpha': String(style.bgAlpha),
    '--vexi-sub-edge': EDGES[style.edge],
  };
}

/** The stored style, or the defaults when storage cannot be read. */
export function readCaptionStyle(storage: Storage | null): CaptionStyle {
  try {
    return parseCaptionStyle(storage?.getItem(CAPTION_SETTINGS_KEY) ?? null);
  } catch {
    return { ...DEFAULT_CAPTION_STYLE };
  }
}

/** The page's local storage, or null where the browser refuses it. */
export function localStore(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** Stores the caption position in the stored style, keeping its other values. */
export function storeCaptionPosition(storage: Storage | null, posX: number, posY: number): void {
  if (!storage) return;
  try {
    let stored: unknown = null;
    try {
      stored = JSON.parse(storage.getItem(CAPTION_SETTINGS_KEY) ?? 'null');
    } catch {
      stored = null;
    }
    const base = stored && typeof stored === 'object' && !Array.isArray(stored) ? stored : {};
    storage.setItem(CAPTION_SETTINGS_KEY, JSON.stringify({ ...base, posX, posY }));
  } catch {
    // Storage full or refused: the position holds for this page only.
  }
}
