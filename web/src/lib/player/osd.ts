// What the on-screen display shows for one "show-osd" detail; the play, seek and volume icons
// have indicators of their own and are ignored here.

export const OSD_MS = 1_500;
const IGNORED_ICONS = new Set(['fast-forward', 'rewind', 'play', 'pause', 'volume', 'volume-1', 'volume-2', 'volume-x']);
const SHOWN_ICONS = new Set(['gauge', 'repeat', 'maximize', 'minimize']);

export function osdContent(detail: unknown): { icon: string; text: string } | null {
  if (detail === null || typeof detail !== 'object') return null;
  const { icon, text } = detail as { icon?: unknown; text?: unknown };
  if (typeof icon === 'string' && IGNORED_ICONS.has(icon)) return null;
  return {
    icon: typeof icon === 'string' && SHOWN_ICONS.has(icon) ? icon : 'info',
    text: typeof text === 'string' ? text : text === undefined || text === null ? '' : String(text)
  };
}
