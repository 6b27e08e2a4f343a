// Path order of the library lists: the platform collator for the default locale, digit runs
// compared as numbers, case and accents ignored ("Ep 2" before "Ep 10", "a" equal to "A").
import type { MediaEntry } from '$lib/store/types';

export function createLibraryCollator(): Intl.Collator {
  return new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
}

/** A copy of `entries` sorted by path (stable: equal paths keep their order). */
export function sortedByPath<T extends Pick<MediaEntry, 'path'>>(entries: readonly T[], collator = createLibraryCollator()): T[] {
  return entries.slice().sort((a, b) => collator.compare(a.path, b.path));
}
