/** Chapter marks of a Matroska file, read from its first 10 MiB. */

import { CHAPTER_HEAD_BYTES, ID, MAX_CHAPTERS, MAX_EBML_STEPS, MIN_MATROSKA_BYTES } from './ebml_ids';
import { childElements, readText, readUnsigned, type ElementHeader } from './ebml_reader';
import { isRangeReadable, readRange } from './matroska_file';
import { findLevelOneElements } from './segment_head';

export interface MatroskaChapter {
  timeMs: number;
  title: string;
}

const NS_PER_MS = 1_000_000;

function readAtom(head: Uint8Array, atom: ElementHeader, place: number): MatroskaChapter {
  let timeMs = 0;
  let title = '';
  for (const child of childElements(head, atom.dataStart, atom.dataStart + atom.size, MAX_EBML_STEPS)) {
    if (child.id === ID.ChapterTimeStart) {
      timeMs = Math.round(readUnsigned(head, child.dataStart, child.size) / NS_PER_MS);
    } else if (child.id === ID.ChapterDisplay) {
      for (const display of childElements(head, child.dataStart, child.dataStart + child.size, MAX_EBML_STEPS)) {
        if (display.id === ID.ChapString) title = readText(head, display.dataStart, display.size).trim();
      }
    }
  }
  return { timeMs, title: title === '' ? `Chapter ${place}` : title };
}

/**
 * The chapters of the file in file order (not sorted), at most `MAX_CHAPTERS` of them. Never
 * throws: a failure keeps what was found.
 */
export async function readMatroskaChapters(file: unknown): Promise<MatroskaChapter[]> {
  const chapters: MatroskaChapter[] = [];
  if (!isRangeReadable(file) || file.size < MIN_MATROSKA_BYTES) return chapters;
  try {
    const head = await readRange(file, 0, CHAPTER_HEAD_BYTES);
    if (!head) return chapters;
    const span = findLevelOneElements(head, [ID.Chapters]).get(ID.Chapters);
    if (!span || span.size === 0) return chapters;
    const end = Number.isNaN(span.size) ? head.length : span.dataStart + span.size;
    const add = (atom: ElementHeader): boolean => {
      if (chapters.length >= MAX_CHAPTERS) return false;
      chapters.push(readAtom(head, atom, chapters.length + 1));
      return true;
    };
    walk: for (const child of childElements(head, span.dataStart, end, MAX_EBML_STEPS)) {
      if (child.id === ID.ChapterAtom && !add(child)) break;
      if (child.id !== ID.EditionEntry) continue;
      for (const atom of childElements(head, child.dataStart, child.dataStart + child.size, MAX_EBML_STEPS)) {
        if (atom.id === ID.ChapterAtom && !add(atom)) break walk;
      }
    }
  } catch (error) {
    console.warn('[Tavelo MKV Chapters] Failed to parse chapters:', error);
  }
  return chapters;
}
