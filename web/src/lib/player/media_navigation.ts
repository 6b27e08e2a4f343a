// Next and previous medium in library order. The active entry is found by its path.

interface PathEntry {
  path: string;
}

/** The entry after `active`; past the last one only with `loop` (then the first). */
export function nextEntry<T extends PathEntry>(list: readonly T[], active: PathEntry | null, loop: boolean): T | null {
  if (!active || list.length <= 1) return null;
  const index = list.findIndex((entry) => entry.path === active.path);
  if (index < 0) return null;
  if (index < list.length - 1) return list[index + 1];
  return loop ? list[0] : null;
}

/** The entry before `active`; the first one has none (no wrap). */
export function previousEntry<T extends PathEntry>(list: readonly T[], active: PathEntry | null): T | null {
  if (!active || list.length <= 1) return null;
  const index = list.findIndex((entry) => entry.path === active.path);
  return index > 0 ? list[index - 1] : null;
}
