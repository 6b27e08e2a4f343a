/** SRT to WebVTT: numbered blocks with comma timestamps and a small tag set. */

import { fractionMillis, replaceDelimitedRuns } from './subtitle_text';

// Start, arrow, end and the rest of the line (cue settings when it starts with a blank). The
// fraction of a second takes "," or "." and up to three digits, or is missing: files in the wild
// write "00:01:39", "00:01:41,04" and "00:02:12.16".
const TIMING_LINE = /(\d{2,}:\d{2}:\d{2})(?:[,.](\d{1,3}))?(\s*-->\s*)(\d{2,}:\d{2}:\d{2})(?:[,.](\d{1,3}))?(.*)/;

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

const COUNTER_LINE = /^\d+$/;

/**
 * The WebVTT timing line of an SRT timing line: the two timestamps with three-digit milliseconds after ".", and what
 * follows only when a space or tab sets it apart (the cue settings). Text around them ("abc 00:00:01,000", "02,5001")
 * would make the WebVTT line unreadable, so it goes.
 */
function vttTiming(line: string): string {
  const [, start, startMs, arrow, end, endMs, rest] = TIMING_LINE.exec(line) ?? [];
  const settings = /^[ \t]/.test(rest ?? '') ? rest.trimEnd() : '';
  return `${start}.${fractionMillis(startMs)}${arrow}${end}.${fractionMillis(endMs)}${settings}`;
}

/**
 * The cues of one block: each timing line starts a cue, so a block missing the blank line
 * before the next cue still gives two (the counter line right before a later timing line
 * belongs to that cue). Lines before the first timing line are dropped.
 */
function blockCues(lines: string[]): { timing: string; text: string[] }[] {
  const cues: { timing: string; text: string[] }[] = [];
  for (const line of lines) {
    if (TIMING_LINE.test(line)) {
      const previous = cues.at(-1);
      if (previous && COUNTER_LINE.test(previous.text.at(-1)?.trim() ?? '')) previous.text.pop();
      cues.push({ timing: line, text: [] });
    } else cues.at(-1)?.text.push(line);
  }
  return cues;
}

/** Converts normalised SRT text (LF line breaks) to WebVTT; blocks that do not fit are skipped. */
export function srtToVtt(text: string): string {
  let out = 'WEBVTT\n\n';
  let counter = 1;
  for (const rawBlock of text.split(/\n{2,}/)) {
    const lines = rawBlock.trim().split('\n');
    if (lines.length < 2) continue;
    for (const cue of blockCues(lines)) {
      if (cue.text.length === 0) continue;
      const timing = vttTiming(cue.timing);
      // A line left blank by cleaning would end the cue in WebVTT and cut off the lines after it,
      // so it goes; "-->" in cue text would end the cue too, and as "--&gt;" it shows the same.
      const cueText = cue.text.map(cleanSrtLine).filter((line) => line.trim() !== '').join('\n').trim()
        .replaceAll('-->', '--&gt;');
      if (cueText === '') continue;
      out += `${counter}\n${timing}\n${cueText}\n\n`;
      counter += 1;
    }
  }
  return out;
}
