/** Cue settings of an ASS event: from \pos or \move, else from the alignment and the style margins. */

import type { AssStyle } from './ass_script';
import { findInBlocks } from './ass_override';
import { ssaAlignmentToNumpad } from './ssa_alignment';

export const POS_TAG = /\\pos\(\s*([\d.]+)\s*,\s*([\d.]+)\s*\)/;
const MOVE_TAG = /\\move\(\s*([\d.]+)\s*,\s*([\d.]+)/;
const AN_TAG = /\\an(\d)/;
const LEGACY_A_TAG = /\\a(\d+)/;

interface PlayRes {
  playResX: number;
  playResY: number;
}

const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));
const settings = (line: number, position: number, align: string): string =>
  ` line:${line}% position:${position}% align:${align}`;

/** The \pos coordinates (script pixels) of an override block, or null. */
export function readPos(text: string): { x: number; y: number } | null {
  const match = findInBlocks(text, POS_TAG);
  if (!match) return null;
  const x = parseFloat(match[1]);
  const y = parseFloat(match[2]);
  return Number.isNaN(x) || Number.isNaN(y) ? null : { x, y };
}

/** Settings from \pos, else from the start point of \move; "" when the text has neither. */
export function positionSettings(text: string, res: PlayRes): string {
  const scale = (x: number, y: number) => ({
    x: clamp(Math.round((x / res.playResX) * 100), 4, 96),
    y: clamp(Math.round((y / res.playResY) * 100), 4, 96)
  });
  const pos = readPos(text);
  if (pos) {
    const { x, y } = scale(pos.x, pos.y);
    return settings(y, x, x < 25 ? 'start' : x > 75 ? 'end' : 'center');
  }
  const move = findInBlocks(text, MOVE_TAG);
  if (move) {
    const x1 = parseFloat(move[1]);
    const y1 = parseFloat(move[2]);
    if (!Number.isNaN(x1) && !Number.isNaN(y1)) {
      const { x, y } = scale(x1, y1);
      return settings(y, x, 'center');
    }
  }
  return '';
}

function alignmentOf(text: string, style: AssStyle | null): number {
  const an = findInBlocks(text, AN_TAG);
  if (an) return Number(an[1]);
  const legacy = findInBlocks(text, LEGACY_A_TAG);
  if (legacy) return ssaAlignmentToNumpad(Number(legacy[1]));
  return style ? style.alignment : 2;
}

/** Settings from the numpad alignment (style, \an or legacy \a); "" for bottom centre. */
export function alignmentSettings(text: string, style: AssStyle | null, res: PlayRes): string {
  const a = alignmentOf(text, style);
  if (a === 2) return '';
  const percent = (margin: number, span: number): number => Math.round((margin / span) * 100);
  const m = style ? percent(style.marginV, res.playResY) : 0;
  const line = a >= 7 ? clamp(5 + m, 0, 20) : a >= 4 && a <= 6 ? 50 : clamp(90 - m, 75, 95);
  const column = ((a - 1) % 3) + 1;
  if (column === 1) {
    const ml = style ? percent(style.marginL, res.playResX) : 5;
    return settings(line, Math.max(2, ml + 2), 'start');
  }
  if (column === 3) {
    const mr = style ? percent(style.marginR, res.playResX) : 5;
    return settings(line, Math.min(98, 100 - mr - 2), 'end');
  }
  return settings(line, 50, 'center');
}
