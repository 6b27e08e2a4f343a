// Properties of the library's path rules and of the series grouping on any paths and titles.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import type { MediaEntry } from '$lib/store/types';

import { LibraryDraft } from './library_draft';
import { isPathInside, normalizeLibraryPath } from './library_paths';
import { groupSeries } from './series_grouping';

// Paths made of the pieces that the rules treat specially: both separators, runs of them, drive
// letters, blanks at the ends, letter case beyond ASCII.
const pathPiece = fc.constantFrom('/', '\\', '//', 'C:', 'c:', 'D:\\', ' ', '\t', 'Show', 'show', 'ÄÖ', 'İ', 'ß', '.', '..', 'a', 'Ω');
const anyPath = fc.oneof(fc.array(pathPiece, { maxLength: 10 }).map((parts) => parts.join('')), fc.string({ maxLength: 40 }));
const ignoreCase = fc.boolean();

describe('library path rules', () => {
  it('normalizeLibraryPath is idempotent', () => {
    fc.assert(
      fc.property(anyPath, ignoreCase, (path, ic) => {
        const once = normalizeLibraryPath(path, ic);
        expect(normalizeLibraryPath(once, ic)).toBe(once);
      }),
      { numRuns: 5000 }
    );
  });

  it('isPathInside judges paths by their normalised form', () => {
    fc.assert(
      fc.property(anyPath, anyPath, ignoreCase, (path, folder, ic) => {
        expect(isPathInside(path, folder, ic)).toBe(
          isPathInside(normalizeLibraryPath(path, ic), normalizeLibraryPath(folder, ic), ic)
        );
      }),
      { numRuns: 5000 }
    );
  });

  // The root alone ("/", "///") holds nothing by the rules' choice, so that it never stands for
  // the whole disk; every other folder holds itself and what lies below it.
  it('a folder holds itself and what lies below it, and nothing beside it', () => {
    const segment = fc.stringMatching(/^[A-Za-z0-9 ._-]{1,8}$/).filter((s) => s.trim() !== '');
    fc.assert(
      fc.property(anyPath, segment, ignoreCase, (folder, child, ic) => {
        const root = normalizeLibraryPath(folder, ic).replace(/\/+$/, '');
        fc.pre(root !== '');
        expect(isPathInside(folder, folder, ic)).toBe(true);
        expect(isPathInside(`${root}/${child.trim()}`, folder, ic)).toBe(true);
        expect(isPathInside(`${root}${child.trim()}x`, folder, ic)).toBe(false);
      }),
      { numRuns: 5000 }
    );
  });
});

function medium(name: string, path: string): MediaEntry {
  return { fileHndl: null, file: null, path, name, requiresRelink: false, isAudio: false, addedAt: 0, fileKey: path, isNativePath: false };
}

// Titles of the shapes the grouping reads: series names, episode numbers, release noise.
const titlePiece = fc.constantFrom('Show', 'Name', 'Other', 'The', ' ', '.', '_', '-', '01', '02', 'S01E02', 'S2', '1080p', '[Grp]', '(2019)', 'x264', 'Ωmega', '');
const title = fc.oneof(fc.array(titlePiece, { maxLength: 8 }).map((parts) => `${parts.join('')}.mkv`), fc.string({ maxLength: 20 }));
// Paths differ, but only in a few characters and separators: keys made from them must still differ.
const libraryPath = fc.stringMatching(/^[ab_/. ]{1,6}$/).map((tail) => `Lib/${tail}`);
const library = fc.uniqueArray(fc.tuple(title, libraryPath), { maxLength: 40, selector: ([, path]) => path })
  .map((pairs) => pairs.map(([name, path]) => medium(name, path)));

describe('groupSeries', () => {
  it.each(['name-asc', 'name-desc', 'date-asc', 'date-desc'])('places every title exactly once (%s)', (mode) => {
    fc.assert(
      fc.property(library, (media) => {
        const placed = groupSeries(media, mode).flatMap((item) => (item.isFlat ? [item.path] : item.items.map((entry) => entry.path)));
        expect(placed.sort()).toEqual(media.map((entry) => entry.path).sort());
      }),
      { numRuns: 1000 }
    );
  });

  it.each(['name-asc', 'date-desc'])('gives every row a key of its own (%s)', (mode) => {
    fc.assert(
      fc.property(library, (media) => {
        const keys = groupSeries(media, mode).map((item) => item.key);
        expect(new Set(keys).size).toBe(keys.length);
      }),
      { numRuns: 1000 }
    );
  });
});

// Paths that the collator finds equal (case, leading zeros) or near, so that ties and their
// order matter.
const sortPiece = fc.constantFrom('Show', 'show', 'Ep 2', 'ep 02', 'Ep 10', 'a', 'A', 'b', '/', ' ', '-', 'é', 'e');
const sortPath = fc.array(sortPiece, { minLength: 1, maxLength: 5 }).map((parts) => parts.join(''));
const batches = fc.array(fc.record({ paths: fc.array(sortPath, { maxLength: 12 }), drop: fc.option(sortPiece) }), { maxLength: 6 });

describe('library draft order', () => {
  it('sorting after every batch of finds ends in the order of one sort at the end', () => {
    fc.assert(
      fc.property(batches, (steps) => {
        const inSteps = new LibraryDraft({ vids: [], subs: [] }, []);
        const once = new LibraryDraft({ vids: [], subs: [] }, []);
        for (const { paths, drop } of steps) {
          for (const path of paths) {
            // One entry object for both drafts: the order is compared by identity.
            const entry = { path, addedAt: 0 } as MediaEntry;
            inSteps.put(entry, 'vids');
            once.put(entry, 'vids');
          }
          if (drop !== null) {
            inSteps.retain((_, path) => !path.includes(drop));
            once.retain((_, path) => !path.includes(drop));
          }
          inSteps.sort();
        }
        once.sort();
        expect(inSteps.vids).toEqual(once.vids);
        expect(inSteps.vids.every((entry, at) => entry === once.vids[at])).toBe(true);
      }),
      { numRuns: 3000 }
    );
  });
});
