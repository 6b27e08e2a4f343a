/** Subtitle tracks of the Tracks element and the segment's TimestampScale. */

import { DEFAULT_TIMESTAMP_SCALE_NS, ID, MAX_EBML_STEPS } from './ebml_ids';
import { childElements, readElementHeader, readText, readUnsigned, type ElementHeader } from './ebml_reader';
import type { ElementSpan } from './segment_head';
import type { SlidingWindow } from './sliding_window';
import { ENCODING_ID, NO_ENCODING, readContentEncodings, type TrackEncoding } from './content_encoding';

export interface SubtitleEvent {
  startMs: number;
  endMs: number;
  payload: string;
  /** The stored bytes of a compressed track's block, until they are decompressed into `payload`. */
  raw?: Uint8Array;
}

export interface SubtitleTrackInfo {
  trackNum: number;
  codecId: string;
  /** The CodecID names ASS or SSA (letter case as written). */
  isAss: boolean;
  name: string;
  lang: string;
  codecPrivate: string;
  /** The stored CodecPrivate of a track whose CodecPrivate is compressed, until it is decompressed. */
  codecPrivateRaw?: Uint8Array;
  /** Compression of the blocks and the CodecPrivate (ContentEncodings). */
  encoding: TrackEncoding;
  events: SubtitleEvent[];
}

const SUBTITLE_TRACK_TYPE = 17;
/** Room for the longest ID (4 bytes) and size (8 bytes). */
const HEADER_BYTES = 16;
const TRACKS_CHILD_IDS: ReadonlySet<number> = new Set([ID.TrackEntry, ID.Void, ID.Crc32]);

/** The segment's TimestampScale in nanoseconds per tick (the default when absent or 0). */
export function readTimestampScale(head: Uint8Array, info: ElementSpan | null): number {
  if (!info) return DEFAULT_TIMESTAMP_SCALE_NS;
  const end = Number.isNaN(info.size) ? head.length : info.dataStart + info.size;
  for (const child of childElements(head, info.dataStart, end, MAX_EBML_STEPS)) {
    if (child.id === ID.TimestampScale) {
      return readUnsigned(head, child.dataStart, child.size) || DEFAULT_TIMESTAMP_SCALE_NS;
    }
  }
  return DEFAULT_TIMESTAMP_SCALE_NS;
}

/** Reads an element header at a file offset through the window, with file offsets in the answer. */
export async function headerAt(window: SlidingWindow, fileOffset: number): Promise<ElementHeader | null> {
  if (!(await window.cover(fileOffset, HEADER_BYTES))) return null;
  const header = readElementHeader(window.bytes, window.at(fileOffset));
  if (!header) return null;
  return { ...header, start: fileOffset, dataStart: fileOffset + (header.dataStart - header.start) };
}

function readTrackEntry(bytes: Uint8Array, start: number, end: number): SubtitleTrackInfo | null {
  let trackNum = 0;
  let trackType = 0;
  let codecId = '';
  let name = '';
  let lang = '';
  let codecPrivate: Uint8Array = new Uint8Array(0);
  let encoding = NO_ENCODING;
  for (const child of childElements(bytes, start, end, MAX_EBML_STEPS)) {
    const { dataStart, size } = child;
    switch (child.id) {
      case ID.TrackNumber: trackNum = readUnsigned(bytes, dataStart, size); break;
      case ID.TrackType: trackType = readUnsigned(bytes, dataStart, size); break;
      case ID.CodecID: codecId = readText(bytes, dataStart, size).trim(); break;
      case ID.Name: name = readText(bytes, dataStart, size).trim(); break;
      case ID.Language: lang = readText(bytes, dataStart, size).trim(); break;
      case ID.CodecPrivate: codecPrivate = bytes.subarray(dataStart, Math.min(bytes.length, dataStart + size)); break;
      case ENCODING_ID.ContentEncodings: encoding = readContentEncodings(bytes, dataStart, dataStart + size); break;
    }
  }
  const isAss = /ASS|SSA/.test(codecId);
  // Picture subtitles (S_VOBSUB, S_HDMV/PGS, S_DVBSUB, ...) carry no text: shown as text cues
  // they would be noise, so only text codecs become tracks.
  if (trackType !== SUBTITLE_TRACK_TYPE || !(isAss || codecId.startsWith('S_TEXT/'))) return null;
  if (!encoding.readable) {
    console.warn('[Tavelo MKV Parser] Subtitle track', trackNum, 'is encrypted or compressed with an unsupported algorithm; skipped');
    return null;
  }
  const compressedPrivate = encoding.codecPrivate.length > 0;
  return {
    trackNum,
    codecId,
    isAss,
    name,
    lang,
    codecPrivate: compressedPrivate ? '' : readText(codecPrivate, 0, codecPrivate.length),
    ...(compressedPrivate ? { codecPrivateRaw: codecPrivate.slice() } : {}),
    encoding,
    events: []
  };
}

/**
 * Reads the subtitle TrackEntries of the Tracks element through the window, never more than
 * one window at a time. A declared size is never trusted beyond the file: the walk also
 * ends at the first child that cannot belong to Tracks, so a damaged size stops where the
 * track list really ends. Answers the tracks by track number (Tracks order; a later entry
 * with the same number replaces the earlier) and the file offset where the walk ended.
 */
export async function readSubtitleTracks(
  window: SlidingWindow,
  tracks: ElementSpan,
  fileSize: number
): Promise<{ tracks: Map<number, SubtitleTrackInfo>; end: number }> {
  const found = new Map<number, SubtitleTrackInfo>();
  const end = Math.min(fileSize, Number.isNaN(tracks.size) ? fileSize : tracks.dataStart + tracks.size);
  let offset = tracks.dataStart;
  for (let steps = 0; steps < MAX_EBML_STEPS && offset < end; steps++) {
    const child = await headerAt(window, offset);
    if (!child || child.unknownSize || !TRACKS_CHILD_IDS.has(child.id)) break;
    const childEnd = child.dataStart + child.size;
    if (child.id === ID.TrackEntry) {
      if (await window.cover(child.dataStart, child.size)) {
        const start = window.at(child.dataStart);
        const track = readTrackEntry(window.bytes, start, start + child.size);
        if (track) found.set(track.trackNum, track);
      } else if (window.stopped) break;
      // Otherwise the entry is larger than a window (a huge CodecPrivate): it is skipped and
      // the entries after it still count.
    }
    offset = childEnd;
  }
  return { tracks: found, end: Math.min(offset, end) };
}
