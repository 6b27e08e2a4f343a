// A summary of the tracks of a Matroska byte buffer (the first megabytes of a file): the first
// video track, every audio track and every subtitle track. Pure and bounded; an element that does
// not fit ends the scan of its parent quietly.
import { readElementId, readVint } from '$lib/matroska/ebml_reader';

const SEGMENT = 0x18538067;
const TRACKS = 0x1654ae6b;
const TRACK_ENTRY = 0xae;
const TRACK_NUMBER = 0xd7;
const TRACK_TYPE = 0x83;
const CODEC_ID = 0x86;
const NAME = 0x536e;
const LANGUAGE = 0x22b59c;
const CODEC_PRIVATE = 0x63a2;
const VIDEO = 0xe0;
const AUDIO = 0xe1;
const PIXEL_WIDTH = 0xb0;
const PIXEL_HEIGHT = 0xba;
const CHANNELS = 0x9f;

const TYPE_VIDEO = 1;
const TYPE_AUDIO = 2;
const TYPE_SUBTITLE = 17;

const MAX_ELEMENTS = 50_000;
const MAX_MEDIA_CHILDREN = 1_000;
/** The sampling-frequency element is a float and is not read. */
const ASSUMED_SAMPLE_RATE = 48_000;

export interface MatroskaVideoTrack {
  trackNum: number;
  codecId: string;
  width: number;
  height: number;
  codecPrivate: Uint8Array | null;
}

export interface MatroskaAudioTrack {
  trackNum: number;
  codecId: string;
  channels: number;
  sampleRate: number;
  name: string;
  lang: string;
}

export interface MatroskaSubtitleTrack {
  trackNum: number;
  codecId: string;
  name: string;
  lang: string;
}

export interface MatroskaTrackSummary {
  video: MatroskaVideoTrack | null;
  audio: MatroskaAudioTrack | null;
  audioTracks: MatroskaAudioTrack[];
  subtitles: MatroskaSubtitleTrack[];
}

interface Element {
  id: number;
  dataStart: number;
  /** End of the data as declared (may lie beyond the buffer). */
  end: number;
}

/** The element at `offset`; null when its id or size cannot be read. The all-ones size counts as the number it spells. */
function elementAt(buf: Uint8Array, offset: number): Element | null {
  const id = readElementId(buf, offset);
  if (!id) return null;
  const size = readVint(buf, offset + id.length);
  if (!size) return null;
  const dataStart = offset + id.length + size.length;
  return { id: id.id, dataStart, end: dataStart + size.value };
}

function unsigned(buf: Uint8Array, el: Element): number {
  if (el.end > buf.length) return 0;
  let value = 0;
  for (let i = el.dataStart; i < el.end; i++) value = value * 256 + buf[i];
  return value;
}

const utf8 = new TextDecoder('utf-8');
function text(buf: Uint8Array, el: Element): string {
  return utf8.decode(buf.subarray(el.dataStart, Math.min(el.end, buf.length))).trim();
}

/** Calls `visit` for each child in [start, end), at most `max` of them; a child running past `end` ends the scan. */
function forEachChild(buf: Uint8Array, start: number, end: number, max: number, visit: (el: Element) => void): void {
  let offset = start;
  for (let steps = 0; steps < max && offset < end; steps++) {
    const el = elementAt(buf, offset);
    if (!el || el.end > end) return;
    visit(el);
    offset = el.end;
  }
}

interface TrackFields {
  trackNum: number;
  type: number;
  codecId: string;
  name: string;
  lang: string;
  codecPrivate: Uint8Array | null;
  width: number;
  height: number;
  channels: number;
}

function readTrackEntry(buf: Uint8Array, start: number, end: number): TrackFields {
  const track: TrackFields = {
    trackNum: 0, type: 0, codecId: '', name: '', lang: '', codecPrivate: null, width: 0, height: 0, channels: 2
  };
  forEachChild(buf, start, end, MAX_ELEMENTS, (el) => {
    switch (el.id) {
      case TRACK_NUMBER: track.trackNum = unsigned(buf, el); break;
      case TRACK_TYPE: track.type = unsigned(buf, el); break;
      case CODEC_ID: track.codecId = text(buf, el); break;
      case NAME: track.name = text(buf, el); break;
      case LANGUAGE: track.lang = text(buf, el); break;
      case CODEC_PRIVATE: track.codecPrivate = buf.slice(el.dataStart, el.end); break;
      case VIDEO:
        forEachChild(buf, el.dataStart, el.end, MAX_MEDIA_CHILDREN, (child) => {
          if (child.id === PIXEL_WIDTH) track.width = unsigned(buf, child);
          else if (child.id === PIXEL_HEIGHT) track.height = unsigned(buf, child);
        });
        break;
      case AUDIO:
        forEachChild(buf, el.dataStart, el.end, MAX_MEDIA_CHILDREN, (child) => {
          if (child.id === CHANNELS) track.channels = unsigned(buf, child);
        });
        break;
    }
  });
  return track;
}

/** The data range of the Tracks element, or null when there is none (or it is empty). */
function findTracks(buf: Uint8Array): { start: number; end: number } | null {
  let offset = 0;
  for (let steps = 0; steps < MAX_ELEMENTS && buf.length - offset > 8; steps++) {
    const el = elementAt(buf, offset);
    if (!el) return null;
    if (el.id === SEGMENT) {
      offset = el.dataStart;
      continue;
    }
    if (el.id === TRACKS) {
      if (el.end === el.dataStart) return null;
      return { start: el.dataStart, end: Math.min(el.end, buf.length) };
    }
    if (el.end <= offset || el.end > buf.length) return null;
    offset = el.end;
  }
  return null;
}

function emptySummary(): MatroskaTrackSummary {
  return { video: null, audio: null, audioTracks: [], subtitles: [] };
}

/** The track summary of a Matroska byte buffer. Never throws. */
export function probeMatroskaTracks(bytes: Uint8Array | ArrayBuffer | null | undefined): MatroskaTrackSummary {
  const summary = emptySummary();
  try {
    if (!bytes) return summary;
    const buf = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const range = findTracks(buf);
    if (!range) return summary;
    let offset = range.start;
    for (let steps = 0; steps < MAX_ELEMENTS && range.end - offset > 4; steps++) {
      const el = elementAt(buf, offset);
      if (!el || el.end <= offset) break;
      // A TrackEntry cut by the buffer is still read as far as it goes.
      if (el.id === TRACK_ENTRY) addTrack(summary, readTrackEntry(buf, el.dataStart, Math.min(el.end, range.end)));
      if (el.end > range.end) break;
      offset = el.end;
    }
  } catch {
    // What was collected decides.
  }
  return summary;
}

function addTrack(summary: MatroskaTrackSummary, track: TrackFields): void {
  if (track.type === TYPE_VIDEO) {
    summary.video ??= {
      trackNum: track.trackNum, codecId: track.codecId, width: track.width, height: track.height,
      codecPrivate: track.codecPrivate
    };
  } else if (track.type === TYPE_AUDIO) {
    const audio: MatroskaAudioTrack = {
      trackNum: track.trackNum, codecId: track.codecId, channels: track.channels,
      sampleRate: ASSUMED_SAMPLE_RATE, name: track.name, lang: track.lang
    };
    summary.audioTracks.push(audio);
    summary.audio ??= audio;
  } else if (track.type === TYPE_SUBTITLE) {
    summary.subtitles.push({ trackNum: track.trackNum, codecId: track.codecId, name: track.name, lang: track.lang });
  }
}
