/** Finds level-1 elements of a Matroska file in a head buffer read from its start. */

import { ID, MAX_EBML_STEPS } from './ebml_ids';
import { childElements, readElementHeader, readUnsigned, readVint } from './ebml_reader';

export interface ElementSpan {
  dataStart: number;
  /** Declared content length (Infinity when beyond any safe integer, NaN when not given). */
  size: number;
}

/**
 * Walks the head from offset 0, stepping into the Segment and skipping every other element
 * whole, until each wanted ID has been met once (the Segment itself can be wanted: its span
 * is where the SeekHead's positions count from). The walk ends at an unreadable header, at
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
      if (wanted.includes(ID.Segment) && !found.has(ID.Segment)) {
        found.set(ID.Segment, { dataStart: header.dataStart, size: header.size });
        if (found.size === wanted.length) break;
      }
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
 * The element with ID `id` where the SeekHead (a span of `head`) says it is; `segment` is the
 * Segment's span, from whose content start the positions count. Null when the SeekHead has no
 * entry for it or the entry does not point at such an element inside the head.
 */
export function seekElement(head: Uint8Array, seekHead: ElementSpan, segment: ElementSpan, id: number): ElementSpan | null {
  const end = Number.isNaN(seekHead.size) ? head.length : seekHead.dataStart + seekHead.size;
  for (const seek of childElements(head, seekHead.dataStart, end, MAX_EBML_STEPS)) {
    if (seek.id !== ID.Seek) continue;
    let seekId = -1;
    let position = -1;
    for (const child of childElements(head, seek.dataStart, seek.dataStart + seek.size, MAX_EBML_STEPS)) {
      if (child.id === ID.SeekID) seekId = readUnsigned(head, child.dataStart, child.size);
      else if (child.id === ID.SeekPosition) position = readUnsigned(head, child.dataStart, child.size);
    }
    if (seekId !== id || position < 0) continue;
    const header = readElementHeader(head, segment.dataStart + position);
    if (header?.id === id) return { dataStart: header.dataStart, size: header.size };
  }
  return null;
}

/** Whether the first child of a span, past any CRC-32 or Void, has one of `ids`. */
function firstChildIsOneOf(head: Uint8Array, dataStart: number, ids: ReadonlySet<number>): boolean {
  let offset = dataStart;
  for (let steps = 0; steps < 8; steps++) {
    const child = readElementHeader(head, offset);
    if (!child) return false;
    if (child.id !== ID.Crc32 && child.id !== ID.Void) return ids.has(child.id);
    if (child.unknownSize) return false;
    offset = child.dataStart + child.size;
  }
  return false;
}

/**
 * Searches the head byte by byte for an element ID and answers the first place where a size
 * can be read right after it and the content begins with one of `firstChildIds` (past any
 * CRC-32 or Void). The check passes over the copies of the ID that a SeekHead lists: there
 * the ID is followed by a SeekPosition, not by the element's content.
 */
export function searchElementId(head: Uint8Array, id: number, firstChildIds: ReadonlySet<number>): ElementSpan | null {
  const b0 = (id >>> 24) & 0xff;
  const b1 = (id >>> 16) & 0xff;
  const b2 = (id >>> 8) & 0xff;
  const b3 = id & 0xff;
  for (let i = head.indexOf(b0); i >= 0 && i < head.length - 8; i = head.indexOf(b0, i + 1)) {
    if (head[i + 1] !== b1 || head[i + 2] !== b2 || head[i + 3] !== b3) continue;
    const size = readVint(head, i + 4);
    if (!size) continue;
    const dataStart = i + 4 + size.length;
    if (firstChildIsOneOf(head, dataStart, firstChildIds)) return { dataStart, size: size.allOnes ? NaN : size.value };
  }
  return null;
}
