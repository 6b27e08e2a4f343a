/** SRT to WebVTT: numbered blocks with comma timestamps and a small tag set. */

import { replaceDelimitedRuns } from './subtitle_text';

const TIMING_LINE = /\d{2}:\d{2}:\d{2},\d{3}\s*-->\s*\d{2}:\d{2}:\d{2},\d{3}/;
const COMMA_TIMESTAMP = /(\d{2}:\d{2}:\d{2}),(\d{3})/g;
// Starts only at the first blank of a run, so a long run of blanks is scanned once, not once
// per blank (the match could not start inside the run anyway: the run is followed by "on" or not).
const EVENT_ATTRIBUTE = /(?<!\s)\s+on\w+\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/gi;
const SCRIPT_SCHEME = /javascript:/gi;
const KEPT_TAG = /^<\/?(?:b|i|u|em|strong|font|c)(?=\W)/i;

/** Cleans one SRT text line: ASS-style overrides, event handlers, script links and foreign tags go. */
function cleanSrtLine(line: string): string {
  const withoutOverrides = replaceDelimitedRuns(line, '{', '}', () => '');
  const cleaned = withoutOverrides.replace(EVENT_ATTRIBUTE, '').replace(SCRIPT_SCHEME, '');
  return replaceDelimitedRuns(cleaned, '<', '>', (tag) => (KEPT_TAG.test(tag) ? tag : ''));
}

/** Converts normalised SRT text (LF line breaks) to WebVTT; blocks that do not fit are skipped. */
export function srtToVtt(text: string): string {
  let out = 'WEBVTT\n\n';
  let counter = 1;
  for (const rawBlock of text.split(/\n{2,}/)) {
    const lines = rawBlock.trim().split('\n');
    if (lines.length < 2) continue;
    const timingIndex = lines.findIndex((line) => TIMING_LINE.test(line));
    if (timingIndex < 0) continue;
    const timing = lines[timingIndex].replace(COMMA_TIMESTAMP, '$1.$2').trim();
    const textLines = lines.slice(timingIndex + 1);
    if (textLines.length === 0) continue;
    const cueText = textLines.map(cleanSrtLine).join('\n').trim();
    if (cueText === '') continue;
    out += `${counter}\n${timing}\n${cueText}\n\n`;
    counter += 1;
  }
  return out;
}
