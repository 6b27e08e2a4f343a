/**
 * Cue HTML is untrusted: it is parsed into a template of a separate, inert document (made by
 * DOMParser; scripting is off there, nothing runs or loads, and template content is inert in
 * any case) and rebuilt from a small whitelist. Class names are moved under our own prefix so
 * that a subtitle file can never pick up the page's styles.
 */

/** Prefix of every class name that survives sanitising; no page style may select it. */
export const CUE_CLASS_PREFIX = 'tvsub-';

const KEPT_ELEMENTS = new Set(['b', 'i', 'u', 'em', 'strong', 'font', 'c', 'v', 'ruby', 'rt', 'span', 'br']);
const SAFE_CLASS = /^[\p{L}\p{N}_.\s-]*$/u;
const SAFE_COLOR = /^#?[\p{L}\p{N}]+$/u;

function prefixClasses(value: string): string {
  return value
    .split(/\s+/)
    .filter((token) => token !== '')
    .map((token) => (token.startsWith(CUE_CLASS_PREFIX) ? token : CUE_CLASS_PREFIX + token))
    .join(' ');
}

function copyAttributes(source: Element, target: Element, tag: string): void {
  const className = source.getAttribute('class');
  if (className !== null && SAFE_CLASS.test(className)) {
    const prefixed = prefixClasses(className);
    if (prefixed !== '') target.setAttribute('class', prefixed);
  }
  const lang = source.getAttribute('lang');
  if (lang !== null) target.setAttribute('lang', lang);
  const color = source.getAttribute('color');
  if (tag === 'font' && color !== null && SAFE_COLOR.test(color)) target.setAttribute('color', color);
}

function appendClean(node: Node, parent: Node, doc: Document): void {
  if (node.nodeType === 3) {
    parent.appendChild(doc.createTextNode((node as Text).data));
    return;
  }
  if (node.nodeType !== 1) return;
  const element = node as Element;
  const tag = element.localName.toLowerCase();
  let target = parent;
  if (KEPT_ELEMENTS.has(tag)) {
    const copy = doc.createElement(tag);
    copyAttributes(element, copy, tag);
    parent.appendChild(copy);
    target = copy;
  }
  for (const child of Array.from(element.childNodes)) appendClean(child, target, doc);
}

/** Strips every angle-bracket run; a "<" or ">" left over is escaped so no tag can form later. */
function stripTags(html: string): string {
  let text = '';
  let copied = 0;
  // One pass: once no ">" follows a "<", no later "<" can close either.
  for (let at = html.indexOf('<'); at >= 0; ) {
    const end = html.indexOf('>', at + 1);
    if (end < 0) break;
    text += html.slice(copied, at);
    copied = end + 1;
    at = html.indexOf('<', copied);
  }
  text += html.slice(copied);
  return text.replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/**
 * Text the HTML parser would keep as one text node that serialises back unchanged: no markup
 * or character reference can start, and nothing the parser or the serialiser rewrites.
 */
const PLAIN_TEXT = /^[^<>&\r\0\u00a0]*$/;

let parserDocument: Document | null = null;

/** One document of our own, never shown, reused for every cue (a new one per cue costs ten times more). */
function inertDocument(): Document {
  parserDocument ??= new DOMParser().parseFromString('<!DOCTYPE html><body>', 'text/html');
  return parserDocument;
}

/** Keeps only the cue whitelist of an HTML text and serialises the result as HTML. */
export function sanitizeCueHtml(html: string): string {
  // Most cues are plain text; parsing them would give back the same text.
  if (PLAIN_TEXT.test(html)) return html;
  try {
    const doc = inertDocument();
    const template = doc.createElement('template');
    template.innerHTML = html;
    const container = doc.createElement('div');
    for (const child of Array.from(template.content.childNodes)) appendClean(child, container, doc);
    return container.innerHTML;
  } catch {
    return stripTags(html);
  }
}

/** Sanitised cue HTML with every LF turned into a line break element. */
export function cueTextToHtml(text: unknown): string {
  if (typeof text !== 'string' || text === '') return '';
  return sanitizeCueHtml(text).replace(/\n/g, '<br>');
}
