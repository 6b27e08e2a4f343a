// The text rules of the transcript: cue times, cue text as DOM nodes (entities decoded, <b>, <i>
// and <u> kept, every other tag shown as text, search matches marked) and the row under the
// playhead. Nodes are built directly: nothing from the file is ever parsed as markup.
import type { TextCue } from '../subtitles/subtitle_cue';

const NAMED: Record<string, string> = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'", nbsp: '\u00a0' };
const KEPT_TAG = /<(\/?)(b|i|u)>/gi;

/** mm:ss, or h:mm:ss from one hour on; negative and unknown times read 00:00. */
export function formatCueTime(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${String(m).padStart(2, '0')}:${s}`;
}

/** Named (a few) and numeric character entities decoded; an unknown or invalid one stays as written. */
export function decodeCueEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]{1,6}|#[0-9]{1,7}|[a-z]+);/gi, (whole, body: string) => {
    if (body[0] !== '#') return NAMED[body.toLowerCase()] ?? whole;
    const code = body[1] === 'x' || body[1] === 'X' ? Number.parseInt(body.slice(2), 16) : Number.parseInt(body.slice(1), 10);
    return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : whole;
  });
}

type Piece = { tag: string; closing: boolean } | { text: string };

function pieces(text: string): Piece[] {
  const out: Piece[] = [];
  let last = 0;
  for (const match of text.matchAll(KEPT_TAG)) {
    if (match.index! > last) out.push({ text: decodeCueEntities(text.slice(last, match.index)) });
    out.push({ tag: match[2].toLowerCase(), closing: match[1] === '/' });
    last = match.index! + match[0].length;
  }
  if (last < text.length) out.push({ text: decodeCueEntities(text.slice(last)) });
  return out;
}

/** The cue's text as the row shows it, without the kept tags: what the search looks in. */
export function plainCueText(text: string): string {
  return pieces(text).map((p) => ('text' in p ? p.text : '')).join('');
}

/** Whether the trimmed query is found in the cue's text, letter case ignored (an empty query matches all). */
export function cueMatches(text: string, query: string): boolean {
  const q = query.trim().toLowerCase();
  return q === '' || plainCueText(text).toLowerCase().includes(q);
}

/** Appends the cue's text to `parent`, each match of the trimmed query wrapped in `mark`. */
export function appendCueText(doc: Document, parent: HTMLElement, text: string, query: string): void {
  const q = query.trim().toLowerCase();
  const all = pieces(text);
  const plain = all.map((p) => ('text' in p ? p.text : '')).join('');
  const ranges: Array<[number, number]> = [];
  if (q) {
    const lower = plain.toLowerCase();
    for (let at = lower.indexOf(q); at >= 0; at = lower.indexOf(q, at + q.length)) ranges.push([at, at + q.length]);
  }
  const stack: HTMLElement[] = [parent];
  let offset = 0;
  for (const piece of all) {
    const top = stack[stack.length - 1];
    if ('tag' in piece) {
      if (piece.closing) {
        const at = stack.map((e) => e.localName).lastIndexOf(piece.tag);
        if (at > 0) stack.length = at;
      } else {
        const element = doc.createElement(piece.tag);
        top.appendChild(element);
        stack.push(element);
      }
      continue;
    }
    const start = offset;
    const end = offset + piece.text.length;
    let cursor = start;
    for (const [a, b] of ranges) {
      if (b <= cursor || a >= end) continue;
      const from = Math.max(a, cursor);
      const to = Math.min(b, end);
      if (from > cursor) top.appendChild(doc.createTextNode(plain.slice(cursor, from)));
      const mark = doc.createElement('mark');
      mark.textContent = plain.slice(from, to);
      top.appendChild(mark);
      cursor = to;
    }
    if (cursor < end) top.appendChild(doc.createTextNode(plain.slice(cursor, end)));
    offset = end;
  }
}

/**
 * The index of the cue under the playhead: the last one starting at or before the time plus the
 * delay, unless it ended more than 0.5 s before that; -1 for none. `cues` are in start order.
 */
export function activeCueIndex(cues: readonly TextCue[], time: number, delay: number): number {
  const t = time + delay;
  let found = -1;
  for (let i = 0; i < cues.length && cues[i].start <= t; i++) found = i;
  return found >= 0 && cues[found].end < t - 0.5 ? -1 : found;
}
