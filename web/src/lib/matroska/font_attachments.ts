/**
 * Font attachments of a Matroska file (first 25 MiB): each is kept as an origin-private file
 * "font_<name>" and handed out as an object URL.
 */

import { writeOriginPrivateFile } from '$lib/storage/origin_private_files';
import { trackObjectUrl } from '$lib/storage/object_urls';
import { ATTACHMENT_HEAD_BYTES, ID, MAX_EBML_STEPS, MAX_FONT_ATTACHMENTS, MIN_MATROSKA_BYTES } from './ebml_ids';
import { childElements, readText, type ElementHeader } from './ebml_reader';
import { isRangeReadable, readRange } from './matroska_file';
import { findLevelOneElements } from './segment_head';

/** Attachment name to object URL of its bytes. */
export type FontAttachmentMap = Map<string, string>;

const FONT_NAME = /\.(?:ttf|otf|woff2)$/i;

interface Attachment {
  name: string;
  type: string;
  data: Uint8Array<ArrayBuffer> | null;
}

/**
 * The name is the FileName; a FileDescription names the file only when it has no FileName.
 * A FileData cut off by the end of the head is left out (the walk stops before it).
 */
function readAttachedFile(head: Uint8Array<ArrayBuffer>, file: ElementHeader): Attachment {
  let fileName = '';
  let description = '';
  let type = 'application/octet-stream';
  let data: Uint8Array<ArrayBuffer> | null = null;
  for (const child of childElements(head, file.dataStart, file.dataStart + file.size, MAX_EBML_STEPS)) {
    if (child.id === ID.FileName) fileName = readText(head, child.dataStart, child.size).trim();
    else if (child.id === ID.FileDescription) description = readText(head, child.dataStart, child.size).trim();
    else if (child.id === ID.FileMimeType) type = readText(head, child.dataStart, child.size).trim() || type;
    else if (child.id === ID.FileData) data = head.slice(child.dataStart, child.dataStart + child.size);
  }
  return { name: fileName || description, type, data };
}

/**
 * The font attachments as name to object URL, at most `MAX_FONT_ATTACHMENTS` of them (their
 * bytes all come from the 25 MiB head, which bounds them). Never throws: a failure keeps the
 * fonts found so far.
 */
export async function extractFontAttachments(file: unknown): Promise<FontAttachmentMap> {
  const fonts: FontAttachmentMap = new Map();
  if (!isRangeReadable(file) || file.size < MIN_MATROSKA_BYTES) return fonts;
  try {
    const head = await readRange(file, 0, ATTACHMENT_HEAD_BYTES);
    if (!head) return fonts;
    const span = findLevelOneElements(head, [ID.Attachments]).get(ID.Attachments);
    if (!span || span.size === 0) return fonts;
    const end = Number.isNaN(span.size) ? head.length : span.dataStart + span.size;
    let taken = 0;
    for (const child of childElements(head, span.dataStart, end, MAX_EBML_STEPS)) {
      if (child.id !== ID.AttachedFile) continue;
      const { name, type, data } = readAttachedFile(head, child);
      if (!name || !data || data.length === 0 || !FONT_NAME.test(name)) continue;
      if (taken === MAX_FONT_ATTACHMENTS) break;
      taken += 1;
      const blob = new Blob([data], { type });
      // A name the origin-private file system refuses (a path separator) only loses the stored copy.
      await writeOriginPrivateFile(`font_${name}`, blob);
      fonts.set(name, trackObjectUrl(blob));
    }
  } catch (error) {
    console.warn('[Tavelo MKV Attachments] Failed to extract font attachments:', error);
  }
  return fonts;
}
