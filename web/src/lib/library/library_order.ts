// Path order of the library lists: the platform collator for the default locale, digit runs
// compared as numbers, case and accents ignored ("Ep 2" before "Ep 10", "a" equal to "A").

export function createLibraryCollator(): Intl.Collator {
  return new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
}

