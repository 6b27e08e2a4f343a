/** WebVTT text to the cue records of the page's own subtitle renderer. */

import { cueTextToHtml } from './cue_html';
import { parseVttTime } from './vtt_time';

export interface SubtitleCue {
  id: string;
  startSec: number;
  endSec: number;
  /** True for cues stacked in the subtitle band, false for cues placed by `style`. */
  isAuto: boolean;
  textHtml: string;
  /** CSS property to value; empty for auto cues. */
  style: Record<string, string>;
}

interface CueSettings {
  line: string;
  position: string;
  align: string;
}

/** An inline timestamp tag such as <00:01.000> or <01:02:03.500> (karaoke timing of captions): not shown. */
const TIMESTAMP_TAG = /<(?:\d{2,}:)?\d{2}:\d{2}\.\d{3}>/g;

function readTiming(line: string): { start: number; end: number; settings: CueSettings } {
  const [left, right = ''] = line.split('-->');
  const [endToken = '', ...tokens] = right.trim().split(/\s+/);
  const settings: CueSettings = { line: 'auto', position: 'auto', align: 'center' };
  for (const token of tokens) {
    for (const key of ['line', 'position', 'align'] as const) {
      if (token.startsWith(`${key}:`)) settings[key] = token.slice(key.length + 1);
    }
  }
  return { start: parseVttTime(left.trim()), end: parseVttTime(endToken), settings };
}

function isAutoCue(id: string, settings: CueSettings): boolean {
  if (id.startsWith('dia_')) return true;
  if (id.startsWith('spec_')) return false;
  const ln = parseFloat(settings.line);
  const pn = parseFloat(settings.position);
  if (settings.line === 'auto' || Number.isNaN(ln)) return true;
  return ln >= 70 && (settings.position === 'auto' || Number.isNaN(pn) || pn === 50);
}

const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

function placedStyle(settings: CueSettings): Record<string, string> {
  const pn = parseFloat(settings.position);
  const ln = parseFloat(settings.line);
  const pos = Number.isNaN(pn) ? 50 : pn;
  const line = !Number.isNaN(ln) ? ln : settings.line === 'auto' ? 10 : 50;
  const h = settings.align === 'start' || pos < 25 ? '0%' : settings.align === 'end' || pos > 75 ? '-100%' : '-50%';
  const v = line < 25 ? '0%' : line > 75 ? '-100%' : '-50%';
  return {
    position: 'absolute',
    top: `${clamp(line, 4, 94)}%`,
    left: `${clamp(pos, 4, 94)}%`,
    transform: `translate(${h}, ${v})`,
    margin: '0',
    'max-width': '92%',
    'max-height': '92%',
    'box-sizing': 'border-box'
  };
}

/** Parses WebVTT text into cues in text order; blocks that do not fit are skipped. Never throws. */
export function parseVttCues(vtt: unknown): SubtitleCue[] {
  if (typeof vtt !== 'string' || vtt === '') return [];
  const lines = vtt.replace(/\r\n/g, '\n').replace(/\r/g, '\n').split('\n');
  const cues: SubtitleCue[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const trimmed = line.trim();
    if (trimmed === '' || line.startsWith('WEBVTT')) {
      i += 1;
      continue;
    }
    let id: string | null = null;
    let timing = line;
    if (!trimmed.includes('-->')) {
      id = trimmed;
      i += 1;
      if (i >= lines.length) break;
      timing = lines[i];
      if (!timing.includes('-->')) {
        i += 1;
        continue;
      }
    }
    i += 1;
    // The text ends at an empty line, or at a line holding "-->": the next cue's timing line
    // when the blank line between two cues is missing.
    const textLines: string[] = [];
    while (i < lines.length && lines[i].trim() !== '' && !lines[i].includes('-->')) textLines.push(lines[i++]);

    const { start, end, settings } = readTiming(timing);
    // A time that is not finite (such as 1e999 hours) makes the timing line malformed.
    if (!Number.isFinite(start) || !Number.isFinite(end)) continue;
    const cueId = id ?? `cue_${cues.length}`;
    const isAuto = isAutoCue(cueId, settings);
    cues.push({
      id: cueId,
      startSec: start,
      endSec: end,
      isAuto,
      textHtml: cueTextToHtml(textLines.join('\n').replace(TIMESTAMP_TAG, '')),
      style: isAuto ? {} : placedStyle(settings)
    });
  }
  return cues;
}
