// The overlay above the picture: keeps the cue list, picks the cue for the subtitle clock and
// lays it out as text lines (roll-up captions grow word by word) or as a picture scaled from
// its 1920 x 1080 reference plane.
import { createLogger } from '../log';
import { appendMarkup, stripTags } from './cue_markup';
import { isImageCue, type ImageCue, type SubtitleCue, type TextCue } from './subtitle_cue';

const log = createLogger('SubtitleOverlay');

export const GHOST_MARKER = '⟨⟨GHOST⟩⟩';
const REFERENCE_W = 1920;
const REFERENCE_H = 1080;

/** Bottom padding for a picture `height` pixels high: 8 % within 24-80 pixels. */
export function computeSubtitleBottomPadding(height: number): number {
  if (!(height > 0)) return 24;
  return Math.min(80, Math.max(24, 0.08 * height));
}

/** Size multiplier of a picture cue drawn on a display of w x h pixels. */
export function pictureCueScale(displayW: number, displayH: number, multiplier = 1): number {
  const s = Math.min(displayW / REFERENCE_W, displayH / REFERENCE_H);
  const floor = Math.min(40, Math.max(20, 0.032 * displayW)) / 40;
  return Math.max(s, floor) * (multiplier > 0 ? multiplier : 1) * 0.85;
}

export class SubtitleOverlay {
  element: HTMLElement | null;
  cues: SubtitleCue[] = [];
  active: SubtitleCue | null = null;
  delay = 0;
  held = false;
  controlsPadding = 0;
  private width = 0;
  private height = 0;
  private pictureFraction = 1;
  private rotation = 0;
  private renderedKey = '';
  private renderedText = '';
  private renderedLines = 0;
  private imageUrl: { cue: SubtitleCue; url: string } | null = null;
  private fontCache: { width: number; font: string } | null = null;
  private rerender = 0;

  constructor(element: HTMLElement | null, private readonly playbackTime: () => number) {
    this.element = element;
    this.prepare();
  }

  setElement(element: HTMLElement | null): void {
    this.element?.replaceChildren();
    this.element = element;
    this.renderedKey = '';
    this.prepare();
    this.render();
  }

  private prepare(): void {
    const el = this.element;
    if (!el) return;
    Object.assign(el.style, {
      position: 'absolute', display: 'none', flexDirection: 'column', justifyContent: 'flex-end', alignItems: 'center',
      pointerEvents: 'none', left: '50%', top: '50%', boxSizing: 'border-box',
    });
  }

  // ---- cues -----------------------------------------------------------

  setCues(cues: SubtitleCue[]): void {
    if (cues.length === 0) {
      this.cues = [];
    } else if (cues.length > 1) {
      this.cues = [...cues].sort((a, b) => a.start - b.start);
    } else {
      const cue = cues[0];
      const t = this.playbackTime() - this.delay;
      const kept = this.cues.filter((c) => !(c.end < t - 0.5) && Math.abs(c.start - cue.start) >= 0.01);
      kept.push(cue);
      this.cues = kept.sort((a, b) => a.start - b.start);
    }
    this.update();
  }

  setDelay(seconds: number): void {
    if (!Number.isFinite(seconds)) return;
    this.delay = seconds;
    this.update();
  }

  setHeld(on: boolean): void {
    this.held = on;
    if (!on) this.update();
  }

  setControlsPadding(px: number, fallbackHeight: number): void {
    this.controlsPadding = px > 0 ? px : 0;
    if (!this.height) this.height = fallbackHeight;
    this.applyPadding();
  }

  setFormat(format: string): void {
    this.element?.classList.toggle('vexi-subtitle-format-vtt', format === 'vtt');
  }

  textCues(): TextCue[] {
    return this.cues.filter((c): c is TextCue => !isImageCue(c)).map((c) => ({ start: c.start, end: c.end, text: c.text }));
  }

  clear(): void {
    this.cues = [];
    this.active = null;
    this.renderedKey = '';
    this.renderedText = '';
    if (this.imageUrl) URL.revokeObjectURL(this.imageUrl.url);
    this.imageUrl = null;
    if (this.element) {
      this.element.replaceChildren();
      this.element.style.display = 'none';
    }
  }

  /** Picks the cue for the subtitle time and renders it. */
  update(): void {
    if (this.held) return;
    const t = this.playbackTime() - this.delay;
    let best: SubtitleCue | null = null;
    let bestDistance = Infinity;
    for (const cue of this.cues) {
      if (cue.start - 0.1 > t) break;
      if (t <= cue.end + 0.2) {
        const distance = Math.abs((cue.start + cue.end) / 2 - t);
        if (distance < bestDistance) {
          best = cue;
          bestDistance = distance;
        }
      }
    }
    const previous = this.active;
    if (!best && previous && previous.start - 0.1 <= t && t <= previous.end + 0.3 && this.cues.includes(previous)) best = previous;
    this.active = best;
    this.render();
  }

  // ---- layout ---------------------------------------------------------

  setRotation(degrees: number): void {
    this.rotation = degrees;
    this.layout(this.width, this.height, this.pictureFraction);
  }

  layout(width: number, height: number, pictureFraction: number): void {
    const el = this.element;
    const changed = width !== this.width || height !== this.height || Math.abs(pictureFraction - this.pictureFraction) > 0.002;
    this.width = width;
    this.height = height;
    this.pictureFraction = pictureFraction;
    if (!el || !(width > 0 && height > 0)) return;
    const swap = this.rotation === 90 || this.rotation === 270;
    const w = swap ? height : width;
    const h = swap ? width : height;
    el.style.width = `${w}px`;
    el.style.height = `${h}px`;
    el.style.transform = `translate(-50%, -50%)${this.rotation ? ` rotate(${this.rotation}deg)` : ''}`;
    this.applyPadding();
    if (changed && !this.rerender && typeof requestAnimationFrame === 'function') {
      this.rerender = requestAnimationFrame(() => {
        this.rerender = 0;
        this.fontCache = null;
        this.renderedKey = '';
        this.render();
      });
    }
  }

  private get displaySize(): { w: number; h: number } {
    const swap = this.rotation === 90 || this.rotation === 270;
    return { w: swap ? this.height : this.width, h: swap ? this.width : this.height };
  }

  /** Padding below the cue block, in pixels. */
  bottomPadding(): number {
    const H = this.displaySize.h;
    const p = H * this.pictureFraction;
    const letterbox = (H - p) / 2;
    const custom = this.element ? getComputedStyle(this.element).getPropertyValue('--vexi-sub-bottom').trim() : '';
    const m = /^(-?[\d.]+)(%|px)$/.exec(custom);
    let padding = letterbox + computeSubtitleBottomPadding(p);
    if (m) padding = m[2] === '%' ? letterbox + (p * Number(m[1])) / 100 : letterbox + Number(m[1]);
    if (this.held) return padding;
    return Math.max(padding, this.controlsPadding - this.userLift(H));
  }

  private userLift(H: number): number {
    const translate = this.element ? getComputedStyle(this.element).getPropertyValue('translate') : '';
    const parts = translate.split(/\s+/);
    const y = parts[1] ?? '';
    if (y.endsWith('%')) return -Math.min(0, (Number.parseFloat(y) / 100) * H);
    if (y.endsWith('px')) return -Math.min(0, Number.parseFloat(y));
    return 0;
  }

  subtitleReservePx(): number {
    return Math.max(0, this.bottomPadding() - computeSubtitleBottomPadding(this.displaySize.h * this.pictureFraction));
  }

  private applyPadding(): void {
    if (this.element) this.element.style.paddingBottom = `${this.bottomPadding()}px`;
  }

  // ---- rendering ------------------------------------------------------

  private render(): void {
    const el = this.element;
    if (!el) return;
    const cue = this.active;
    if (!cue) {
      if (this.renderedKey) el.replaceChildren();
      el.style.display = 'none';
      this.renderedKey = '';
      this.renderedText = '';
      return;
    }
    el.style.display = 'flex';
    if (isImageCue(cue)) this.renderImage(el, cue);
    else this.renderText(el, cue);
  }

  private renderText(el: HTMLElement, cue: TextCue): void {
    const key = `${cue.start.toFixed(3)}|${cue.text}`;
    if (key === this.renderedKey) return;
    this.renderedKey = key;
    const [shown, ghost] = cue.text.split(GHOST_MARKER);
    let measuring = ghost !== undefined ? shown + ghost : shown;
    // Roll-up: reserve the width of the sentence the following cues grow into.
    let grown = shown;
    for (const next of this.cues) {
      if (next.start <= cue.start || isImageCue(next)) continue;
      const text = next.text.split(GHOST_MARKER)[0];
      if (text.startsWith(grown) && text.length > grown.length) {
        grown = text;
        measuring = text;
      } else {
        break;
      }
    }
    const doc = el.ownerDocument;
    const extends_ = this.renderedText !== '' && shown.startsWith(this.renderedText) && shown.length > this.renderedText.length;
    const staticWords = extends_ ? this.renderedText.split(/\s+/).filter(Boolean).length : 0;
    const lines = shown.split('\n');
    const block = doc.createElement('div');
    block.className = 'vexi-subtitle-block';
    let wordIndex = 0;
    for (const line of lines) {
      const lineEl = doc.createElement('div');
      lineEl.className = 'vexi-subtitle-line';
      lineEl.setAttribute('part', 'subtitle');
      appendMarkup(doc, lineEl, line, (text, into) => {
        for (const piece of text.split(/(\s+)/)) {
          if (!piece) continue;
          if (/^\s+$/.test(piece)) {
            into.appendChild(doc.createTextNode(piece));
            continue;
          }
          const span = doc.createElement('span');
          span.className = wordIndex < staticWords ? 'vexi-subtitle-static' : 'vexi-subtitle-new';
          span.textContent = piece;
          into.appendChild(span);
          wordIndex++;
        }
      });
      block.appendChild(lineEl);
    }
    const anchor = doc.createElement('div');
    anchor.className = 'vexi-subtitle-anchor';
    anchor.appendChild(block);
    const measured = this.measure(el, measuring);
    const width = this.displaySize.w;
    if (measured > 0 && measured <= 0.92 * width) {
      anchor.style.alignSelf = 'stretch';
      anchor.style.paddingLeft = `${Math.floor((width - measured) / 2)}px`;
    } else {
      anchor.style.alignSelf = 'center';
    }
    if (extends_ && lines.length > this.renderedLines) {
      block.classList.add('vexi-subtitle-advance');
      const first = el.querySelector('.vexi-subtitle-line') as HTMLElement | null;
      block.style.setProperty('--vexi-sub-adv', `${first?.offsetHeight ?? 0}px`);
    }
    el.replaceChildren(anchor);
    this.renderedText = shown;
    this.renderedLines = lines.length;
    this.applyPadding();
  }

  /** Width in pixels of the widest line, with the font of a hidden caption line. */
  private measure(el: HTMLElement, text: string): number {
    const doc = el.ownerDocument;
    const window = doc.defaultView;
    if (!window) return 0;
    if (!this.fontCache || this.fontCache.width !== window.innerWidth) {
      const probe = doc.createElement('div');
      probe.className = 'vexi-subtitle-line';
      probe.style.visibility = 'hidden';
      el.appendChild(probe);
      this.fontCache = { width: window.innerWidth, font: window.getComputedStyle(probe).font };
      probe.remove();
    }
    const canvas = doc.createElement('canvas').getContext('2d');
    if (!canvas) return 0;
    canvas.font = this.fontCache.font || '16px sans-serif';
    return Math.max(0, ...text.split('\n').map((line) => canvas.measureText(stripTags(line)).width));
  }

  private renderImage(el: HTMLElement, cue: ImageCue): void {
    const { w, h } = this.displaySize;
    const multiplierText = getComputedStyle(el).getPropertyValue('--vexi-sub-size-mult').trim();
    const multiplier = Number.parseFloat(multiplierText) > 0 ? Number.parseFloat(multiplierText) : 1;
    const padding = this.bottomPadding();
    const key = `img|${cue.start}|${w}x${h}|${padding}|${multiplier}|${this.rotation}`;
    if (key === this.renderedKey) return;
    this.renderedKey = key;
    try {
      const url = this.imageUrlOf(cue);
      if (!url) return;
      // Positions refer to the subtitle's own plane (the video's size when known).
      const refW = cue.plane?.width || REFERENCE_W;
      const refH = cue.plane?.height || REFERENCE_H;
      const s = Math.min(w / refW, h / refH);
      const scale = pictureCueScale(w, h, multiplier) * (REFERENCE_W / refW);
      const drawnW = cue.image.width * scale;
      const drawnH = cue.image.height * scale;
      const usedW = refW * s;
      const usedH = refH * s;
      let left = cue.position.x !== undefined
        ? (w - usedW) / 2 + (cue.position.x + cue.image.width / 2) * s - drawnW / 2
        : (w - drawnW) / 2;
      let top = cue.position.y !== undefined
        ? (h - usedH) / 2 + (cue.position.y + cue.image.height / 2) * s - drawnH / 2
        : h - padding - drawnH;
      if (top + drawnH > h) top = h - 10 - drawnH;
      left = Math.min(Math.max(0, left), Math.max(0, w - drawnW));
      top = Math.min(Math.max(0, top), Math.max(0, h - drawnH));
      const img = el.ownerDocument.createElement('img');
      img.className = 'vexi-subtitle-image';
      img.src = url;
      Object.assign(img.style, { position: 'absolute', left: `${left}px`, top: `${top}px`, width: `${drawnW}px`, height: `${drawnH}px` });
      el.replaceChildren(img);
    } catch (error) {
      log.error('Failed to render image subtitle in overlay', error);
    }
  }

  private imageUrlOf(cue: ImageCue): string | null {
    if (this.imageUrl?.cue === cue) return this.imageUrl.url;
    const image = cue.image;
    const canvas = this.element!.ownerDocument.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    if ('data' in image) ctx.putImageData(new ImageData(new Uint8ClampedArray(image.data), image.width, image.height), 0, 0);
    else ctx.drawImage(image as CanvasImageSource, 0, 0);
    const url = canvas.toDataURL('image/png');
    this.imageUrl = { cue, url };
    return url;
  }
}
