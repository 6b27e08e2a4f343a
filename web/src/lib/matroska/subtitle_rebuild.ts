/** Rebuilds an embedded subtitle track as ASS or SRT text with its menu label. */

import type { SubtitleTrackInfo } from './matroska_tracks';

export interface EmbeddedSubtitleTrack {
  id: string;
  label: string;
  ext: 'ass' | 'srt';
  rawContent: string;
  type: 'embedded';
}

export const DEFAULT_ASS_HEADER = [
  '[Script Info]',
  'Title: Embedded MKV Subtitle',
  'ScriptType: v4.00+',
  'WrapStyle: 0',
  'PlayResX: 1280',
  'PlayResY: 720',
  'ScaledBorderAndShadow: yes',
  '',
  '[V4+ Styles]',
  'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding',
  'Style: Default,Arial,22,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1',
  ''
].join('\n');

const EVENTS_SECTION = '[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n';

const two = (n: number): string => String(n).padStart(2, '0');

function clockParts(ms: number): { h: number; m: number; s: number; rest: number } {
  const total = Math.max(0, Math.floor(ms));
  return {
    h: Math.floor(total / 3_600_000),
    m: Math.floor(total / 60_000) % 60,
    s: Math.floor(total / 1000) % 60,
    rest: total % 1000
  };
}

/** ASS time: H:MM:SS.cc (hundredths truncated; a negative time counts as 0). */
export function formatAssTime(ms: number): string {
  const { h, m, s, rest } = clockParts(ms);
  return `${h}:${two(m)}:${two(s)}.${two(Math.floor(rest / 10))}`;
}

/** SRT time: HH:MM:SS,mmm (a negative time counts as 0). */
export function formatSrtTime(ms: number): string {
  const { h, m, s, rest } = clockParts(ms);
  return `${two(h)}:${two(m)}:${two(s)},${String(rest).padStart(3, '0')}`;
}

function assHeader(codecPrivate: string): string {
  const header = codecPrivate === '' ? DEFAULT_ASS_HEADER : codecPrivate;
  const withBreak = header.endsWith('\n') ? header : `${header}\n`;
  return header.includes('[Events]') ? withBreak : withBreak + EVENTS_SECTION;
}

/** One Matroska ASS block payload ("ReadOrder,Layer,rest") as a Dialogue line. */
function dialogueLine(payload: string, start: string, end: string): string {
  const first = payload.indexOf(',');
  const second = first < 0 ? -1 : payload.indexOf(',', first + 1);
  if (second < 0) return `Dialogue: 0,${start},${end},${payload}`;
  const layer = payload.slice(first + 1, second).trim() || '0';
  return `Dialogue: ${layer},${start},${end},${payload.slice(second + 1)}`;
}

function trackLabel(track: SubtitleTrackInfo, place: number): string {
  const parts = [track.name, track.lang.toUpperCase()].filter((p) => p !== '');
  const text = parts.length > 0 ? parts.join(' - ') : `Track ${place}`;
  return `[Embedded] ${text} (${track.isAss ? 'ASS' : 'SRT'})`;
}

/** The track as the page's subtitle list takes it; `place` is its 1-based place among the subtitle tracks. */
export function rebuildSubtitleTrack(track: SubtitleTrackInfo, place: number): EmbeddedSubtitleTrack {
  const events = [...track.events].sort((a, b) => a.startMs - b.startMs);
  const rawContent = track.isAss
    ? assHeader(track.codecPrivate) +
      events.map((e) => dialogueLine(e.payload, formatAssTime(e.startMs), formatAssTime(e.endMs))).join('\n')
    : events
        .map((e, i) => `${i + 1}\n${formatSrtTime(e.startMs)} --> ${formatSrtTime(e.endMs)}\n${e.payload}\n`)
        .join('\n');
  return { id: `embedded_${place}`, label: trackLabel(track, place), ext: track.isAss ? 'ass' : 'srt', rawContent, type: 'embedded' };
}
