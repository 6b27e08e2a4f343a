// Dragging the caption block: a move of more than 3 px shifts the overlay by a translate in
// percent of its box, kept so the caption stays 4 px inside the element, and the position is
// stored on release; a double click puts it back. A hint tells how to put it back until that has
// once been done. A single click that did not end a drag is passed on 220 ms later.
import { localStore, storeCaptionPosition } from './caption_style';

export const HINT_DONE_KEY = 'vexi.captionDragHintDone';
const DRAG_THRESHOLD_PX = 3;
const EDGE_PX = 4;
const CLICK_DELAY_MS = 220;

export interface Rect { left: number; top: number; right: number; bottom: number }

export interface CaptionGeometry {
  /** The overlay's box, the reference of the percentages. */
  boxWidth: number;
  boxHeight: number;
  /** The caption block relative to the element, at position 0, 0. */
  block: Rect;
  hostWidth: number;
  hostHeight: number;
}

function clampAxis(percent: number, box: number, low: number, high: number, host: number): number {
  if (!(box > 0)) return 0;
  let px = (percent / 100) * box;
  const min = EDGE_PX - low;
  const max = host - EDGE_PX - high;
  px = min <= max ? Math.min(max, Math.max(min, px)) : (min + max) / 2;
  return Math.min(100, Math.max(-100, (px / box) * 100));
}

/** A position in percent, each axis within -100..100 and corrected to keep the block 4 px inside. */
export function clampCaptionPosition(x: number, y: number, g: CaptionGeometry): { x: number; y: number } {
  return {
    x: clampAxis(x, g.boxWidth, g.block.left, g.block.right, g.hostWidth),
    y: clampAxis(y, g.boxHeight, g.block.top, g.block.bottom, g.hostHeight),
  };
}

export interface CaptionDragOptions {
  captions: HTMLElement;
  host: HTMLElement;
  hint: HTMLElement;
  /** A single click on the caption, not ending a drag. */
  onClick: () => void;
}

interface Gesture {
  id: number;
  startX: number;
  startY: number;
  from: { x: number; y: number };
  geometry: CaptionGeometry;
  dragging: boolean;
}

export class CaptionDrag {
  x = 0;
  y = 0;
  private gesture: Gesture | null = null;
  private endedDrag = false;
  private clickTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly o: CaptionDragOptions) {
    const c = o.captions;
    c.addEventListener('pointerdown', (e) => this.down(e));
    c.addEventListener('pointermove', (e) => this.move(e));
    c.addEventListener('pointerup', (e) => this.up(e));
    c.addEventListener('pointercancel', (e) => this.up(e));
    c.addEventListener('click', (e) => this.click(e));
    c.addEventListener('dblclick', (e) => {
      e.preventDefault();
      this.putBack();
    });
  }

  /** Shows the caption at a position (percent of the overlay's box). */
  setPosition(x: number, y: number): void {
    this.x = x;
    this.y = y;
    this.o.captions.style.translate = x || y ? `${x}% ${y}%` : '';
  }

  cancelClick(): void {
    if (this.clickTimer) clearTimeout(this.clickTimer);
    this.clickTimer = null;
  }

  private geometry(): CaptionGeometry | null {
    const block = this.o.captions.querySelector('.vexi-subtitle-block');
    if (!block) return null;
    const host = this.o.host.getBoundingClientRect();
    const box = this.o.captions.getBoundingClientRect();
    const r = block.getBoundingClientRect();
    const dx = (this.x / 100) * box.width;
    const dy = (this.y / 100) * box.height;
    return {
      boxWidth: box.width, boxHeight: box.height, hostWidth: host.width, hostHeight: host.height,
      block: { left: r.left - host.left - dx, right: r.right - host.left - dx, top: r.top - host.top - dy, bottom: r.bottom - host.top - dy },
    };
  }

  private down(e: PointerEvent): void {
    if (e.button !== 0 || this.gesture) return;
    const geometry = this.geometry();
    if (!geometry) return;
    this.gesture = { id: e.pointerId, startX: e.clientX, startY: e.clientY, from: { x: this.x, y: this.y }, geometry, dragging: false };
    this.endedDrag = false;
    this.o.captions.setPointerCapture?.(e.pointerId);
  }

  private move(e: PointerEvent): void {
    const g = this.gesture;
    if (!g || e.pointerId !== g.id) return;
    const dx = e.clientX - g.startX;
    const dy = e.clientY - g.startY;
    if (!g.dragging) {
      if (Math.hypot(dx, dy) <= DRAG_THRESHOLD_PX) return;
      g.dragging = true;
      this.cancelClick();
      this.showHint(e.pointerType === 'touch');
    }
    e.preventDefault();
    const box = g.geometry;
    const to = clampCaptionPosition(
      g.from.x + (box.boxWidth > 0 ? (dx / box.boxWidth) * 100 : 0),
      g.from.y + (box.boxHeight > 0 ? (dy / box.boxHeight) * 100 : 0), box);
    this.setPosition(to.x, to.y);
  }

  private up(e: PointerEvent): void {
    const g = this.gesture;
    if (!g || e.pointerId !== g.id) return;
    this.gesture = null;
    this.o.captions.releasePointerCapture?.(e.pointerId);
    if (!g.dragging) return;
    this.endedDrag = true;
    this.o.hint.classList.remove('visible');
    storeCaptionPosition(localStore(), this.x, this.y);
  }

  private click(e: MouseEvent): void {
    if (this.endedDrag) {
      this.endedDrag = false;
      return;
    }
    this.cancelClick();
    // The second click of a double click is the put-back, not a second open.
    if (e.detail > 1) return;
    this.clickTimer = setTimeout(() => {
      this.clickTimer = null;
      this.o.onClick();
    }, CLICK_DELAY_MS);
  }

  private putBack(): void {
    this.cancelClick();
    this.setPosition(0, 0);
    storeCaptionPosition(localStore(), 0, 0);
    this.o.hint.classList.remove('visible');
    try {
      localStore()?.setItem(HINT_DONE_KEY, '1');
    } catch {
      // Refused storage: the hint shows again on a later page.
    }
  }

  private showHint(touch: boolean): void {
    let done = false;
    try {
      done = localStore()?.getItem(HINT_DONE_KEY) === '1';
    } catch {
      done = false;
    }
    if (done) return;
    this.o.hint.textContent = touch ? 'Double-tap to put it back' : 'Double-click to put it back';
    this.o.hint.classList.add('visible');
  }
}
