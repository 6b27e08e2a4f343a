// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { LogLevel, setLogLevel } from '../log';
import { CaptionDrag } from './caption_drag';
import { VexiElement } from './vexi_element';

beforeAll(() => {
  if (!customElements.get('vexi-player')) customElements.define('vexi-player', VexiElement);
  globalThis.requestAnimationFrame ??= ((cb: FrameRequestCallback) => setTimeout(() => cb(performance.now()), 16) as unknown as number);
  globalThis.cancelAnimationFrame ??= ((id: number) => clearTimeout(id));
  setLogLevel(LogLevel.SILENT);
});

afterEach(() => {
  document.body.replaceChildren();
  localStorage.clear();
});

function connect(): VexiElement {
  const element = document.createElement('vexi-player') as VexiElement;
  document.body.append(element);
  return element;
}

describe('VexiElement caption style', () => {
  it('writes the stored style into the custom properties at connection, keeping the defaults of bad values', () => {
    localStorage.setItem('vexi.subtitleSettings', JSON.stringify({ sizeMult: 1.5, color: '#202020', bgAlpha: 7, edge: 'glow' }));
    const style = connect().style;
    expect(style.getPropertyValue('--vexi-sub-size-mult')).toBe('1.5');
    expect(style.getPropertyValue('--vexi-sub-color')).toBe('#202020');
    expect(style.getPropertyValue('--vexi-sub-bg-rgb')).toBe('245, 245, 245');
    expect(style.getPropertyValue('--vexi-sub-bg-alpha')).toBe('1');
    expect(style.getPropertyValue('--vexi-sub-edge')).toContain('rgba(0,0,0');
  });

  it('uses the defaults when nothing is stored', () => {
    const style = connect().style;
    expect(style.getPropertyValue('--vexi-sub-color')).toBe('#FFFFFF');
    expect(style.getPropertyValue('--vexi-sub-bg-rgb')).toBe('8, 8, 8');
    expect(style.getPropertyValue('--vexi-sub-bg-alpha')).toBe('0.75');
  });
});

function rect(left: number, top: number, width: number, height: number): DOMRect {
  return { left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) } as DOMRect;
}

/** An element of 800 x 450 at the origin showing a 200 x 50 caption block at 300, 350. */
function withCaption() {
  const element = connect();
  const captions = element.shadowRoot!.querySelector('.captions') as HTMLElement;
  const block = document.createElement('div');
  block.className = 'vexi-subtitle-block';
  captions.append(block);
  element.getBoundingClientRect = () => rect(0, 0, 800, 450);
  captions.getBoundingClientRect = () => rect(0, 0, 800, 450);
  block.getBoundingClientRect = () => rect(300, 350, 200, 50);
  const hint = element.shadowRoot!.querySelector('.caption-hint') as HTMLElement;
  const pointer = (type: string, x: number, y: number, pointerType = 'mouse') =>
    block.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, pointerId: 1, pointerType, button: 0 }));
  return { element, captions, block, hint, pointer };
}

const stored = () => JSON.parse(localStorage.getItem('vexi.subtitleSettings') ?? '{}');

describe('VexiElement caption dragging', () => {
  it('shows the stored position at connection', () => {
    localStorage.setItem('vexi.subtitleSettings', JSON.stringify({ posX: 12.5, posY: -30 }));
    const captions = connect().shadowRoot!.querySelector('.captions') as HTMLElement;
    expect(captions.style.translate).toBe('12.5% -30%');
  });

  it('moves nothing for 3 px, then drags, keeps the block 4 px inside and stores the position on release only', () => {
    localStorage.setItem('vexi.subtitleSettings', JSON.stringify({ sizeMult: 2 }));
    const { captions, hint, pointer } = withCaption();
    pointer('pointerdown', 400, 375);
    pointer('pointermove', 402, 377);
    expect(captions.style.translate).toBe('');
    expect(hint.classList.contains('visible')).toBe(false);
    pointer('pointermove', 480, 375);
    expect(captions.style.translate).toBe('10% 0%');
    expect(hint.classList.contains('visible')).toBe(true);
    expect(hint.textContent).toBe('Double-click to put it back');
    pointer('pointermove', 400, 1000);
    expect(captions.style.translate).toBe(`0% ${(46 / 450) * 100}%`);
    expect(stored().posY).toBeUndefined();
    pointer('pointerup', 400, 1000);
    expect(stored()).toEqual({ sizeMult: 2, posX: 0, posY: (46 / 450) * 100 });
    expect(hint.classList.contains('visible')).toBe(false);
  });

  it('puts the caption back on a double click, stores 0, 0 and ends the hint for good', () => {
    const { captions, hint, block, pointer } = withCaption();
    pointer('pointerdown', 400, 375, 'touch');
    pointer('pointermove', 300, 375, 'touch');
    expect(hint.textContent).toBe('Double-tap to put it back');
    pointer('pointerup', 300, 375, 'touch');
    expect(stored().posX).toBe(-12.5);
    expect(localStorage.getItem('vexi.captionDragHintDone')).toBeNull();
    block.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    expect(captions.style.translate).toBe('');
    expect(stored()).toEqual({ posX: 0, posY: 0 });
    expect(localStorage.getItem('vexi.captionDragHintDone')).toBe('1');
    pointer('pointerdown', 400, 375);
    pointer('pointermove', 450, 375);
    expect(captions.style.translate).toBe('6.25% 0%');
    expect(hint.classList.contains('visible')).toBe(false);
  });
});

describe('caption clicks', () => {
  it('opens 220 ms after a single click, not after a double click or a click that ends a drag', () => {
    vi.useFakeTimers();
    try {
      const host = document.createElement('div');
      const captions = document.createElement('div');
      const block = document.createElement('div');
      block.className = 'vexi-subtitle-block';
      captions.append(block);
      host.append(captions);
      document.body.append(host);
      host.getBoundingClientRect = captions.getBoundingClientRect = () => rect(0, 0, 800, 450);
      block.getBoundingClientRect = () => rect(300, 350, 200, 50);
      const pointer = (type: string, x: number) => block.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: 375, pointerId: 1, button: 0 }));
      const onClick = vi.fn();
      new CaptionDrag({ captions, host, hint: document.createElement('div'), onClick });
      const click = (detail = 1) => block.dispatchEvent(new MouseEvent('click', { bubbles: true, detail }));
      click();
      vi.advanceTimersByTime(219);
      expect(onClick).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(onClick).toHaveBeenCalledTimes(1);
      click();
      click(2);
      block.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
      vi.advanceTimersByTime(1000);
      expect(onClick).toHaveBeenCalledTimes(1);
      pointer('pointerdown', 400);
      pointer('pointermove', 420);
      pointer('pointerup', 420);
      expect(captions.style.translate).toBe('2.5% 0%');
      click();
      vi.advanceTimersByTime(1000);
      expect(onClick).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
