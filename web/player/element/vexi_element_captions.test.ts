// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { LogLevel, setLogLevel } from '../log';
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
