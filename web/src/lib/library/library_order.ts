// Path order of the library lists: the platform collator for the default locale, digit runs
// compared as numbers, case and accents ignored ("Ep 2" before "Ep 10", "a" equal to "A").
import type { MediaEntry } from '$lib/store/types';

export function createLibraryCollator(): Intl.Collator {
  return new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
}

/** Compares entries by path (with `Array.prototype.sort`, which is stable). */
export function byPath(collator = createLibraryCollator()): (a: Pick<MediaEntry, 'path'>, b: Pick<MediaEntry, 'path'>) => number {
  return (a, b) => collator.compare(a.path, b.path);
}
