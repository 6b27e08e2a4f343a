// Turns a cue line into DOM nodes: the tags <i>, <b>, <u> and <font color> are kept, a few
// entities decoded, everything else is text. Nodes are built directly (never parsed as HTML).

const ENTITIES: Record<string, string> = {
  '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'", '&#039;': "'", '&#x27;': "'", '&nbsp;': '\u00a0', '&amp;': '&',
};
const TAG = /<(\/?)(i|b|u|font)(\s[^>]*)?>/gi;
const COLOR = /\bcolor\s*=\s*["']?(#[0-9a-f]{3,8}|[a-z]{3,20})["']?/i;

export function decodeEntities(text: string): string {
  return text.replace(/&(lt|gt|quot|#39|#039|#x27|nbsp|amp);/g, (m) => ENTITIES[m] ?? m);
}

/** The line without its tags (for measuring). */
export function stripTags(line: string): string {
  return decodeEntities(line.replace(TAG, ''));
}

/**
 * Appends the line's nodes to `parent`; `wrapWord` places each run of text (so that the caller
 * can split words into static and new spans).
 */
export function appendMarkup(doc: Document, parent: HTMLElement, line: string, wrapText: (text: string, into: HTMLElement) => void): void {
  const stack: HTMLElement[] = [parent];
  let last = 0;
  const top = () => stack[stack.length - 1];
  for (const match of line.matchAll(TAG)) {
    if (match.index! > last) wrapText(decodeEntities(line.slice(last, match.index)), top());
    last = match.index! + match[0].length;
    const closing = match[1] === '/';
    const name = match[2].toLowerCase();
    if (closing) {
      const at = stack.map((e) => e.dataset.tag).lastIndexOf(name);
      if (at > 0) stack.length = at;
      continue;
    }
    let element: HTMLElement;
    if (name === 'font') {
      const color = COLOR.exec(match[3] ?? '');
      if (!color) continue;
      element = doc.createElement('span');
      element.style.color = color[1];
    } else {
      element = doc.createElement(name);
    }
    element.dataset.tag = name;
    top().appendChild(element);
    stack.push(element);
  }
  if (last < line.length) wrapText(decodeEntities(line.slice(last)), top());
}
