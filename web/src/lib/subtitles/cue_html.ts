/**
 * Cue HTML is untrusted: it is parsed in an inert document (DOMParser; nothing runs or
 * loads there) and rebuilt from a small whitelist. Class names are moved under our own
 * prefix so that a subtitle file can never pick up the page's styles.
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
  return html.replace(/<[^>]*>/g, '').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** Keeps only the cue whitelist of an HTML text and serialises the result as HTML. */
export function sanitizeCueHtml(html: string): string {
  try {
    const doc = new DOMParser().parseFromString(`<!DOCTYPE html><body>${html}`, 'text/html');
    const container = doc.createElement('div');
    for (const child of Array.from(doc.body.childNodes)) appendClean(child, container, doc);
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
