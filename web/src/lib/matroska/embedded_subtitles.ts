/** Text subtitle tracks carried inside a Matroska file, rebuilt as ASS or SRT text. */

import { CLUSTER_SEARCH_BYTES, ID, INFO_CHILD_IDS, MIN_MATROSKA_BYTES, SUBTITLE_WINDOW_BYTES } from './ebml_ids';
import { isRangeReadable, readRange, type RangeReadable } from './matroska_file';
import { readSubtitleTracks, readTimestampScale } from './matroska_tracks';
import { findLevelOneElements, searchElementId, seekElement, type ElementSpan } from './segment_head';
import { SlidingWindow } from './sliding_window';
import { collectSubtitleEvents } from './subtitle_clusters';
import { decompressSubtitleTracks } from './compressed_subtitles';
import { rebuildSubtitleTrack, type EmbeddedSubtitleTrack } from './subtitle_rebuild';

export interface EmbeddedSubtitleOptions {
  /** Stops the walk between reads; an aborted walk answers an empty list. */
  signal?: AbortSignal;
}

const CLUSTER_ID_BYTES = Uint8Array.of(0x1f, 0x43, 0xb6, 0x75);

function indexOfBytes(haystack: Uint8Array, needle: Uint8Array, from: number, to: number): number {
  const end = Math.min(to, haystack.length) - needle.length;
  for (let i = haystack.indexOf(needle[0], from); i >= 0 && i <= end; i = haystack.indexOf(needle[0], i + 1)) {
    let match = true;
    for (let j = 1; j < needle.length && match; j++) match = haystack[i + j] === needle[j];
    if (match) return i;
  }
  return -1;
}

/** The first Cluster within 2 MiB after the track list, else the end of the track list. */
async function findClusterStart(window: SlidingWindow, fileSize: number, tracksEnd: number): Promise<number> {
  const span = Math.min(CLUSTER_SEARCH_BYTES, fileSize - tracksEnd);
  if (span <= 0 || !(await window.cover(tracksEnd, span))) return tracksEnd;
  const from = window.at(tracksEnd);
  const found = indexOfBytes(window.bytes, CLUSTER_ID_BYTES, from, from + span);
  return found < 0 ? tracksEnd : window.offset + found;
}

const TRACK_ENTRY_ID: ReadonlySet<number> = new Set([ID.TrackEntry]);

/**
 * A level-1 element of the head: met by the walk, else where the SeekHead says it is, else
 * by byte search (when damage ended the walk before it).
 */
function locate(head: Uint8Array, found: Map<number, ElementSpan>, id: number, firstChildIds: ReadonlySet<number>): ElementSpan | null {
  const walked = found.get(id);
  if (walked) return walked;
  const seekHead = found.get(ID.SeekHead);
  const segment = found.get(ID.Segment);
  const sought = seekHead && segment ? seekElement(head, seekHead, segment, id) : null;
  return sought ?? searchElementId(head, id, firstChildIds);
}

async function scan(file: RangeReadable, signal?: AbortSignal): Promise<EmbeddedSubtitleTrack[]> {
  if (file.size < MIN_MATROSKA_BYTES || signal?.aborted) return [];
  const head = await readRange(file, 0, SUBTITLE_WINDOW_BYTES);
  if (!head) return [];
  const found = findLevelOneElements(head, [ID.Segment, ID.SeekHead, ID.Tracks, ID.Info]);
  const tracksSpan = locate(head, found, ID.Tracks, TRACK_ENTRY_ID);
  if (!tracksSpan || tracksSpan.size === 0) return [];
  const scaleNs = readTimestampScale(head, locate(head, found, ID.Info, INFO_CHILD_IDS));

  // The head is the first window: a small file is read exactly once.
  const window = new SlidingWindow(file, SUBTITLE_WINDOW_BYTES, signal);
  window.bytes = head;
  const { tracks, end } = await readSubtitleTracks(window, tracksSpan, file.size);
  if (tracks.size === 0) return [];
  const clusterStart = await findClusterStart(window, file.size, end);
  await collectSubtitleEvents(window, file.size, clusterStart, tracks, scaleNs);
  if (signal?.aborted) return [];
  await decompressSubtitleTracks(tracks.values());
  if (signal?.aborted) return [];
  return [...tracks.values()].map((track, i) => rebuildSubtitleTrack(track, i + 1));
}

/**
 * Reads the text subtitle tracks of a Matroska file through `slice` only. Never throws:
 * any failure is logged and answers an empty list.
 */
export async function extractEmbeddedSubtitles(
  file: unknown,
  options: EmbeddedSubtitleOptions = {}
): Promise<EmbeddedSubtitleTrack[]> {
  if (!isRangeReadable(file)) return [];
  try {
    return await scan(file, options.signal);
  } catch (error) {
    console.warn('[Tavelo MKV Parser] Embedded subtitle demux error:', error);
    return [];
  }
}
