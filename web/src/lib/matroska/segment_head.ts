/** Finds level-1 elements of a Matroska file in a head buffer read from its start. */

import { ID, MAX_EBML_STEPS } from './ebml_ids';
import { readElementHeader, readVint } from './ebml_reader';

export interface ElementSpan {
  dataStart: number;
  /** Declared content length (Infinity when beyond any safe integer, NaN when not given). */
  size: number;
}

/**
 * Walks the head from offset 0, stepping into the Segment and skipping every other element
 * whole, until each wanted ID has been met once. The walk ends at an unreadable header, at
 * an element that would have to be skipped but has no size or ends past the buffer, and
 * after `MAX_EBML_STEPS` elements.
 */
export function findLevelOneElements(head: Uint8Array, wanted: number[]): Map<number, ElementSpan> {
  const found = new Map<number, ElementSpan>();
  let offset = 0;
  for (let steps = 0; steps < MAX_EBML_STEPS && offset < head.length - 8; steps++) {
    const header = readElementHeader(head, offset);
    if (!header) break;
    if (header.id === ID.Segment) {
      offset = header.dataStart;
      continue;
    }
    if (wanted.includes(header.id) && !found.has(header.id)) {
      found.set(header.id, { dataStart: header.dataStart, size: header.size });
      if (found.size === wanted.length) break;
    }
    if (header.unknownSize) break;
    const next = header.dataStart + header.size;
    if (!(next > offset) || next > head.length) break;
    offset = next;
  }
  return found;
}

/**
 * Searches the head byte by byte for an element ID and answers the first place where a
 * size can be read right after it.
 */
export function searchElementId(head: Uint8Array, id: number): ElementSpan | null {
  const b0 = (id >>> 24) & 0xff;
  const b1 = (id >>> 16) & 0xff;
  const b2 = (id >>> 8) & 0xff;
  const b3 = id & 0xff;
  for (let i = head.indexOf(b0); i >= 0 && i < head.length - 8; i = head.indexOf(b0, i + 1)) {
    if (head[i + 1] !== b1 || head[i + 2] !== b2 || head[i + 3] !== b3) continue;
    const size = readVint(head, i + 4);
    if (size) return { dataStart: i + 4 + size.length, size: size.allOnes ? NaN : size.value };
  }
  return null;
}
