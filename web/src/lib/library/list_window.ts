// The media tab draws only the rows in view: every row (and group heading) has one fixed
// height, so the list is a tall empty box and the rows near the scroll position are placed in
// it. Tens of thousands of entries then cost no more to show than a screenful.
import type { MediaEntry } from '$lib/store/types';
import type { GroupedItem, SeriesGroup } from './series_grouping';

export const ROW_HEIGHT_PX = 48;
const OVERSCAN_ROWS = 8;

export type ListItem =
  | { kind: 'row'; key: string; entry: MediaEntry; indented: boolean }
  | { kind: 'group'; key: string; group: SeriesGroup; open: boolean };

/** The plain list as rows keyed by path. */
export function plainItems(media: MediaEntry[]): ListItem[] {
  return media.map((entry) => ({ kind: 'row', key: `p:${entry.path}`, entry, indented: false }));
}

/** The grouped list: single media as rows, groups as headings followed by their open members. */
export function groupedItems(grouped: GroupedItem[], isOpen: (key: string) => boolean): ListItem[] {
  const items: ListItem[] = [];
  for (const item of grouped) {
    if (item.isFlat) {
      items.push({ kind: 'row', key: `p:${item.path}`, entry: item, indented: false });
      continue;
    }
    const open = isOpen(item.key);
    items.push({ kind: 'group', key: `g:${item.key}`, group: item, open });
    if (open) for (const entry of item.items) items.push({ kind: 'row', key: `p:${entry.path}`, entry, indented: true });
  }
  return items;
}

/** First and last index (exclusive) of the items to draw for a scroll position. */
export function visibleRange(
  scrollTop: number,
  viewportHeight: number,
  listTop: number,
  count: number,
  rowHeight = ROW_HEIGHT_PX
): { start: number; end: number } {
  const top = Math.max(0, scrollTop - listTop);
  const start = Math.min(count, Math.max(0, Math.floor(top / rowHeight) - OVERSCAN_ROWS));
  const end = Math.min(count, Math.ceil((top + Math.max(viewportHeight, 0)) / rowHeight) + OVERSCAN_ROWS);
  return { start, end: Math.max(start, end) };
}

/** The scroll position that brings row `index` into view at the nearest edge, or null when it is in view. */
export function scrollToReveal(
  index: number,
  scrollTop: number,
  viewportHeight: number,
  listTop: number,
  rowHeight = ROW_HEIGHT_PX
): number | null {
  const rowTop = listTop + index * rowHeight;
  if (rowTop < scrollTop) return rowTop;
  if (rowTop + rowHeight > scrollTop + viewportHeight) return rowTop + rowHeight - viewportHeight;
  return null;
}
