/** ASS override blocks: tag lookups and the conversion of dialogue text to cue HTML. */

import { parseAssColour } from './ass_colour';

/**
 * The contents of every "{...}" override block of a dialogue text (a block runs to the next
 * "}"), in one pass: an unclosed "{" ends the search, as no later block can close either.
 */
export function overrideBlocks(text: string): string[] {
  const blocks: string[] = [];
  for (let at = text.indexOf('{'); at >= 0; ) {
    const end = text.indexOf('}', at + 1);
    if (end < 0) break;
    blocks.push(text.slice(at + 1, end));
    at = text.indexOf('{', end + 1);
  }
  return blocks;
}

/** The first match of a pattern inside any override block. */
export function findInBlocks(text: string, pattern: RegExp): RegExpExecArray | null {
  for (const block of overrideBlocks(text)) {
    const match = pattern.exec(block);
    if (match) return match;
  }
  return null;
}

type TagKind = 'b' | 'i' | 'u' | 'font';
const CLOSE_ORDER: TagKind[] = ['b', 'i', 'u', 'font'];
const VECTOR_REMAINS = /^[mlbcspe\d\s.,-]+$/i;

class HtmlWriter {
  out = '';
  drawing = false;
  private open: Record<TagKind, number> = { b: 0, i: 0, u: 0, font: 0 };

  text(ch: string): void {
    if (!this.drawing) this.out += ch;
  }

  openTag(kind: Exclude<TagKind, 'font'>): void {
    this.out += `<${kind}>`;
    this.open[kind] += 1;
  }

  closeOne(kind: TagKind): void {
    if (this.open[kind] === 0) return;
    this.out += `</${kind}>`;
    this.open[kind] -= 1;
  }

  openFont(colour: string): void {
    this.closeOne('font');
    this.out += `<font color="${colour}">`;
    this.open.font += 1;
  }

  closeAll(): void {
    for (const kind of CLOSE_ORDER) while (this.open[kind] > 0) this.closeOne(kind);
  }

  /** Applies the tags of one override block. */
  applyBlock(content: string): void {
    for (const part of content.split('\\')) {
      const tag = part.trim();
      if (tag === '') continue;
      if (/^p[1-9]/i.test(tag)) this.drawing = true;
      else if (/^p0(?!\w)/i.test(tag)) this.drawing = false;
      else if (tag.startsWith('r')) this.closeAll();
      else if (this.applyStyleToggle(tag)) continue;
      else if (/^(?:c|1c|2c)&h/i.test(tag)) {
        const colour = parseAssColour(tag);
        if (colour) this.openFont(colour);
      }
    }
  }

  private applyStyleToggle(tag: string): boolean {
    for (const kind of ['b', 'i', 'u'] as const) {
      if (tag === kind || tag.startsWith(`${kind}1`)) {
        this.openTag(kind);
        return true;
      }
      if (tag.startsWith(`${kind}0`)) {
        this.closeOne(kind);
        return true;
      }
    }
    return false;
  }
}

/**
 * Turns ASS dialogue text into cue HTML: bold, italic, underline and colour overrides become
 * tags, every other override and every drawing disappears, \N and \n become line breaks.
 */
export function assTextToHtml(text: string): string {
  const writer = new HtmlWriter();
  // Runs of text and block contents are sliced, not gathered a character at a time: a long
  // dialogue line stays one pass without building strings piece by piece.
  let blockStart = -1; // index after the "{" of the open block; -1 outside a block
  let nesting = 0;
  let runStart = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (blockStart < 0) {
      if (ch !== '{' && ch !== '}') continue;
      writer.text(text.slice(runStart, i));
      runStart = i + 1;
      if (ch === '{') {
        blockStart = i + 1;
        nesting = 0;
      }
    } else if (ch === '{') nesting += 1;
    else if (ch === '}' && nesting > 0) nesting -= 1;
    else if (ch === '}') {
      writer.applyBlock(text.slice(blockStart, i));
      blockStart = -1;
      runStart = i + 1;
    }
  }
  if (blockStart < 0) writer.text(text.slice(runStart));
  else if (blockStart < text.length) writer.out += `{${text.slice(blockStart)}}`;
  writer.closeAll();

  return writer.out
    .replace(/\\[Nn]/g, '\n')
    .replace(/\\h/g, ' ')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => !(VECTOR_REMAINS.test(line) && /\d/.test(line)))
    .join('\n')
    .trim();
}
