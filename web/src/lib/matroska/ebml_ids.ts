/** Matroska element IDs (with their marker bits, as they appear in the bytes) and walk limits. */

export const ID = {
  Segment: 0x18538067,
  Info: 0x1549a966,
  TimestampScale: 0x2ad7b1,
  Tracks: 0x1654ae6b,
  TrackEntry: 0xae,
  TrackNumber: 0xd7,
  TrackType: 0x83,
  CodecID: 0x86,
  Name: 0x536e,
  Language: 0x22b59c,
  CodecPrivate: 0x63a2,
  Cluster: 0x1f43b675,
  Timestamp: 0xe7,
  BlockGroup: 0xa0,
  Block: 0xa1,
  BlockDuration: 0x9b,
  SimpleBlock: 0xa3,
  Chapters: 0x1043a770,
  EditionEntry: 0x45b9,
  ChapterAtom: 0xb6,
  ChapterTimeStart: 0x91,
  ChapterDisplay: 0x80,
  ChapString: 0x85,
  Attachments: 0x1941a469,
  AttachedFile: 0x61a7,
  FileName: 0x466e,
  FileDescription: 0x467e,
  FileMimeType: 0x4660,
  FileData: 0x465c,
  Void: 0xec,
  Crc32: 0xbf,
  SeekHead: 0x114d9b74,
  Seek: 0x4dbb,
  SeekID: 0x53ab,
  SeekPosition: 0x53ac,
  Cues: 0x1c53bb6b,
  Tags: 0x1254c367
} as const;

/** Children of a Segment: meeting one inside an unknown-size Cluster ends that cluster. */
export const SEGMENT_CHILD_IDS: ReadonlySet<number> = new Set([
  ID.Info, ID.Tracks, ID.Cluster, ID.Chapters, ID.Attachments, ID.SeekHead, ID.Cues, ID.Tags
]);

/**
 * The children of Info (TimestampScale, Duration, DateUTC, Title, MuxingApp, WritingApp,
 * SegmentUUID, SegmentFilename, PrevUUID, PrevFilename, NextUUID, NextFilename,
 * SegmentFamily, ChapterTranslate): a byte-search match is Info only when one follows.
 */
export const INFO_CHILD_IDS: ReadonlySet<number> = new Set([
  ID.TimestampScale, 0x4489, 0x4461, 0x7ba9, 0x4d80, 0x5741, 0x73a4, 0x7384, 0x3cb923, 0x3c83ab,
  0x3eb923, 0x3e83bb, 0x4444, 0x6924
]);

/** Limit of every element walk. */
export const MAX_EBML_STEPS = 50_000;
/** Limit of the walk inside one BlockGroup. */
export const MAX_BLOCK_GROUP_STEPS = 1_000;
/** Head read of the track reader and the size of its sliding window. */
export const SUBTITLE_WINDOW_BYTES = 16 * 1024 * 1024;
/** Span after the Tracks element searched for the first Cluster. */
export const CLUSTER_SEARCH_BYTES = 2 * 1024 * 1024;
export const CHAPTER_HEAD_BYTES = 10 * 1024 * 1024;
export const ATTACHMENT_HEAD_BYTES = 25 * 1024 * 1024;
export const DEFAULT_SUBTITLE_DURATION_MS = 3_000;
/**
 * Totals over a whole file (the step limits bound each walk, not the sum of them): a file
 * past one of these gives what was read up to it.
 */
export const MAX_SUBTITLE_EVENTS = 250_000;
export const MAX_SUBTITLE_PAYLOAD_BYTES = 64 * 1024 * 1024;
export const MAX_FONT_ATTACHMENTS = 1_000;
export const MAX_CHAPTERS = 10_000;
/** Files below this size are not read at all. */
export const MIN_MATROSKA_BYTES = 100;
/** Default segment TimestampScale: one tick is a millisecond. */
export const DEFAULT_TIMESTAMP_SCALE_NS = 1_000_000;
