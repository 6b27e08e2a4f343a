// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { appStore } from '$lib/store/app_store.svelte';
import type { MediaEntry } from '$lib/store/types';
import { handleShortcutKey, installShortcuts, isTextEntryTarget } from './keyboard_shortcuts';

const medium = { path: 'a.mkv', name: 'a.mkv' } as MediaEntry;
let events: Array<{ type: string; detail: unknown }> = [];
const record = (event: Event) => events.push({ type: event.type, detail: (event as CustomEvent).detail ?? null });
const BUS = [
  'tavelo-toggle-playback', 'tavelo-seek-relative', 'tavelo-volume-adjust', 'tavelo-toggle-mute',
  'tavelo-toggle-fullscreen', 'tavelo-toggle-pip', 'tavelo-seek-percent', 'tavelo-next-media',
  'tavelo-prev-media', 'show-osd'
];

function press(key: string, target: EventTarget = document.body, code = '') {
  const event = new KeyboardEvent('keydown', { key, code, bubbles: true, cancelable: true });
  Object.defineProperty(event, 'target', { value: target });
  let stopped = false;
  event.stopPropagation = () => (stopped = true);
  handleShortcutKey(event);
  return { prevented: event.defaultPrevented, stopped };
}

beforeEach(() => {
  events = [];
  BUS.forEach((name) => window.addEventListener(name, record));
  appStore.actVid = null;
  appStore.playbackSpeed = 1;
  document.body.innerHTML = '';
});

afterEach(() => BUS.forEach((name) => window.removeEventListener(name, record)));

describe('handleShortcutKey', () => {
  it.each([
    [' ', true, 'tavelo-toggle-playback', null, true, true],
    ['K', true, 'tavelo-toggle-playback', null, true, true],
    ['ArrowRight', true, 'tavelo-seek-relative', { delta: 10 }, true, true],
    ['j', true, 'tavelo-seek-relative', { delta: -10 }, true, true],
    ['ArrowUp', false, 'tavelo-volume-adjust', { delta: 0.05 }, true, true],
    ['ArrowDown', false, 'tavelo-volume-adjust', { delta: -0.05 }, true, true],
    ['M', false, 'tavelo-toggle-mute', null, true, false],
    ['f', false, 'tavelo-toggle-fullscreen', null, true, false],
    ['p', false, 'tavelo-toggle-pip', null, true, false],
    ['5', true, 'tavelo-seek-percent', { percent: 0.5 }, true, false],
    ['0', true, 'tavelo-seek-percent', { percent: 0 }, true, false]
  ])('%j (medium needed: %s) sends %s', (key, needsMedium, type, detail, prevented, stopped) => {
    appStore.actVid = medium;
    expect(press(key)).toEqual({ prevented, stopped });
    expect(events).toEqual([{ type, detail }]);
    if (needsMedium) {
      events = [];
      appStore.actVid = null;
      expect(press(key)).toEqual({ prevented: false, stopped: false });
      expect(events).toEqual([]);
    }
  });

  it('media keys work without a medium and compare the unchanged key or code', () => {
    expect(press('MediaPlayPause')).toEqual({ prevented: true, stopped: true });
    expect(press('Unidentified', document.body, 'MediaTrackNext')).toEqual({ prevented: true, stopped: false });
    press('MediaTrackPrevious');
    press('mediatracknext');
    expect(events.map((event) => event.type)).toEqual(['tavelo-toggle-playback', 'tavelo-next-media', 'tavelo-prev-media']);
  });

  it('ten presses of "." end at 2, each shown; "<" never goes below 0.25', () => {
    for (let i = 0; i < 10; i++) press('.');
    expect(appStore.playbackSpeed).toBe(2);
    expect(events.map((event) => (event.detail as { text: string }).text)).toEqual([
      '1.25x', '1.50x', '1.75x', '2.00x', '2.00x', '2.00x', '2.00x', '2.00x', '2.00x', '2.00x'
    ]);
    for (let i = 0; i < 10; i++) press('<');
    expect(appStore.playbackSpeed).toBe(0.25);
    expect(events.at(-1)).toEqual({ type: 'show-osd', detail: { type: 'speed', icon: 'gauge', text: '0.25x' } });
  });

  it('leaves the page\'s media elements to the player: the stepped rate goes to the store only', () => {
    const video = document.createElement('video');
    document.body.append(video);
    press('>');
    expect(appStore.playbackSpeed).toBe(1.25);
    expect(video.getAttribute('playbackrate')).toBeNull();
  });

  it('ignores keys typed into text fields; a focused slider or button loses the focus and the key acts', () => {
    const search = document.createElement('input');
    const slider = Object.assign(document.createElement('input'), { type: 'range' });
    const button = document.createElement('button');
    document.body.append(search, slider, button);
    expect(press('m', search)).toEqual({ prevented: false, stopped: false });
    for (const control of [slider, button]) {
      control.focus();
      expect(document.activeElement).toBe(control);
      press('ArrowUp', control);
      expect(document.activeElement).not.toBe(control);
    }
    expect(events.map((event) => event.type)).toEqual(['tavelo-volume-adjust', 'tavelo-volume-adjust']);
  });
});

describe('isTextEntryTarget', () => {
  it.each([
    ['text input', () => document.createElement('input'), true],
    ['checkbox', () => Object.assign(document.createElement('input'), { type: 'checkbox' }), true],
    ['range slider', () => Object.assign(document.createElement('input'), { type: 'range' }), false],
    ['textarea', () => document.createElement('textarea'), true],
    ['select', () => document.createElement('select'), true],
    ['button', () => document.createElement('button'), false],
    ['window', () => window, false]
  ])('%s', (_label, make, expected) => {
    expect(isTextEntryTarget(make() as EventTarget)).toBe(expected);
  });

  it('editable content counts', () => {
    const div = document.createElement('div');
    Object.defineProperty(div, 'isContentEditable', { value: true });
    expect(isTextEntryTarget(div)).toBe(true);
  });
});

describe('installShortcuts', () => {
  it('installing twice leaves one listener, and the first remover to run takes it away', () => {
    const removeFirst = installShortcuts();
    const removeSecond = installShortcuts();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'm' }));
    expect(events).toHaveLength(1);
    removeSecond();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'm' }));
    expect(events).toHaveLength(1);
    removeFirst();
  });
});
