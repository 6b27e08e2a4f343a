/** Reads the sections of an ASS/SSA script: header, styles and the Dialogue lines with their columns. */

import { parseAssColour } from './ass_colour';
import { ssaAlignmentToNumpad } from './ssa_alignment';

export interface AssStyle {
  name: string;
  /** Numpad numbering (an SSA script's own numbers are mapped when it is read). */
  alignment: number;
  marginL: number;
  marginR: number;
  marginV: number;
  primaryColor: string | null;
}

/** Positions of the event columns of the events Format line (-1 when absent). */
export interface AssEventColumns {
  layer: number;
  start: number;
  end: number;
  style: number;
  effect: number;
  text: number;
}

export interface AssScript {
  playResX: number;
  playResY: number;
  styles: Map<string, AssStyle>;
  /** Each Dialogue line after the first events Format line, with the columns in force for it. */
  dialogues: { fields: string; columns: AssEventColumns }[];
}

const HEADER_LINE = /^(\w+)\s*:\s*(.*)$/;

function integerOr(value: string | undefined, fallback: number): number {
  const n = parseInt(value ?? '', 10);
  return Number.isNaN(n) ? fallback : n;
}

function startsWithWord(line: string, word: string): boolean {
  return line.slice(0, word.length).toLowerCase() === word.toLowerCase();
}

function splitColumns(text: string): string[] {
  return text.split(',').map((c) => c.trim().toLowerCase());
}

function readStyle(columns: string[], line: string): AssStyle {
  const values = line.slice('Style:'.length).split(',').map((v) => v.trim());
  const column = (...names: string[]): string => {
    for (const name of names) {
      const value = values[columns.indexOf(name)];
      if (columns.includes(name) && value) return value;
    }
    return '';
  };
  return {
    name: column('name') || 'Default',
    alignment: integerOr(column('alignment', 'algn'), 2),
    marginL: integerOr(column('marginl', 'marginleft'), 0),
    marginR: integerOr(column('marginr', 'marginright'), 0),
    marginV: integerOr(column('marginv', 'marginvert'), 0),
    primaryColor: parseAssColour(column('primarycolour', 'primarycolor'))
  };
}

function eventColumns(formatLine: string): AssEventColumns {
  const names = splitColumns(formatLine.slice(formatLine.indexOf(':') + 1));
  return {
    layer: names.indexOf('layer'),
    start: names.indexOf('start'),
    end: names.indexOf('end'),
    style: names.indexOf('style'),
    effect: names.indexOf('effect'),
    text: names.length - 1
  };
}

/** Splits normalised ASS text (LF line breaks) into its header values, styles and Dialogue lines. */
export function readAssScript(text: string): AssScript {
  const header = new Map<string, string>();
  const styles = new Map<string, AssStyle>();
  const dialogues: AssScript['dialogues'] = [];
  let section = '';
  let styleColumns: string[] = [];
  let columns: AssEventColumns | null = null;
  let ssaStylesSection = false;

  for (const rawLine of text.split('\n')) {
    const line = rawLine.trim();
    if (line.startsWith('[')) {
      section = line.toLowerCase();
      if (section === '[v4 styles]') ssaStylesSection = true;
      continue;
    }
    if (section.includes('script info')) {
      const match = HEADER_LINE.exec(line);
      if (match) header.set(match[1].toLowerCase(), match[2].trim());
    } else if (section.includes('styles')) {
      if (startsWithWord(line, 'Format:')) styleColumns = splitColumns(line.slice('Format:'.length));
      else if (startsWithWord(line, 'Style:')) {
        const style = readStyle(styleColumns, line);
        styles.set(style.name, style);
      }
    } else if (section.includes('events')) {
      if (startsWithWord(line, 'Format:')) columns = eventColumns(line);
      else if (columns && line.startsWith('Dialogue:')) {
        dialogues.push({ fields: line.slice('Dialogue:'.length).trim(), columns });
      }
    }
  }

  // An SSA script (ScriptType v4.00, or without a ScriptType a "[V4 Styles]" section) numbers
  // its style alignments in SSA's own way.
  const scriptType = header.get('scripttype')?.toLowerCase();
  const isSsa = scriptType === undefined ? ssaStylesSection : scriptType === 'v4.00';
  if (isSsa) for (const style of styles.values()) style.alignment = ssaAlignmentToNumpad(style.alignment);
  const resolution = (key: string, fallback: number): number => integerOr(header.get(key), 0) || fallback;
  return { playResX: resolution('playresx', 640), playResY: resolution('playresy', 480), styles, dialogues };
}
