// One capture-phase key handler on the window that turns keys into requests on the page's event
// bus and steps the playback speed itself. Keys typed into text fields never trigger it.
import { BUS_EVENTS, sendBusEvent } from '$lib/player/bus_events';
import { appStore, setPlaybackSpeed } from '$lib/store/app_store.svelte';

export const SHORTCUT_CONSTANTS = {
  VOLUME_STEP: 0.05,
  MIN_SPEED: 0.25,
  MAX_SPEED: 2,
  SPEED_STEP: 0.25
} as const;

const { VOLUME_STEP, MIN_SPEED, MAX_SPEED, SPEED_STEP } = SHORTCUT_CONSTANTS;
const SEEK_STEP_SECONDS = 10;
const TEXT_ENTRY_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);

const send = sendBusEvent;

/** True for text inputs, text areas, selects and editable content; range sliders do not count. */
export function isTextEntryTarget(target: EventTarget | null): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false;
  if (TEXT_ENTRY_TAGS.has(target.tagName) && (target as HTMLInputElement).type !== 'range') return true;
  return target.isContentEditable === true;
}

/**
 * Steps the speed by one SPEED_STEP and shows it. The player applies the stored speed to its
 * active element (whichever tier plays), so the shortcut never guesses at an element itself.
 */
export function stepPlaybackSpeed(direction: 1 | -1): void {
  const rate = Math.min(MAX_SPEED, Math.max(MIN_SPEED, appStore.playbackSpeed + SPEED_STEP * direction));
  setPlaybackSpeed(rate);
  send(BUS_EVENTS.showOsd, { type: 'speed', icon: 'gauge', text: `${rate.toFixed(2)}x` });
}

function blurControlTarget(target: EventTarget | null): void {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement) || target === document.body) return;
  const isButton = target.tagName === 'BUTTON';
  const isRange = target.tagName === 'INPUT' && (target as HTMLInputElement).type === 'range';
  if (isButton || isRange) target.blur();
}

export function handleShortcutKey(event: KeyboardEvent): void {
  if (isTextEntryTarget(event.target)) return;
  const key = (event.key ?? '').toLowerCase();
  blurControlTarget(event.target);
  const hasMedium = appStore.actVid !== null;

  const act = (stopPropagation: boolean, action: () => void): void => {
    event.preventDefault();
    if (stopPropagation) event.stopPropagation();
    action();
  };

  switch (key) {
    case ' ':
    case 'k':
      if (hasMedium) act(true, () => send(BUS_EVENTS.togglePlayback));
      return;
    case 'arrowright':
    case 'l':
      if (hasMedium) act(true, () => send(BUS_EVENTS.seekRelative, { delta: SEEK_STEP_SECONDS }));
      return;
    case 'arrowleft':
    case 'j':
      if (hasMedium) act(true, () => send(BUS_EVENTS.seekRelative, { delta: -SEEK_STEP_SECONDS }));
      return;
    case 'arrowup':
      act(true, () => send(BUS_EVENTS.volumeAdjust, { delta: VOLUME_STEP }));
      return;
    case 'arrowdown':
      act(true, () => send(BUS_EVENTS.volumeAdjust, { delta: -VOLUME_STEP }));
      return;
    case 'm':
      act(false, () => send(BUS_EVENTS.toggleMute));
      return;
    case '>':
    case '.':
      act(false, () => stepPlaybackSpeed(1));
      return;
    case '<':
    case ',':
      act(false, () => stepPlaybackSpeed(-1));
      return;
    case 'f':
      act(false, () => send(BUS_EVENTS.toggleFullscreen));
      return;
    case 'p':
      act(false, () => send(BUS_EVENTS.togglePip));
      return;
  }

  if (key.length === 1 && key >= '0' && key <= '9' && hasMedium) {
    act(false, () => send(BUS_EVENTS.seekPercent, { percent: Number(key) / 10 }));
    return;
  }

  const isMediaKey = (name: string) => event.key === name || event.code === name;
  if (isMediaKey('MediaPlayPause')) act(true, () => send(BUS_EVENTS.togglePlayback));
  else if (isMediaKey('MediaTrackNext')) act(false, () => send(BUS_EVENTS.nextMedia));
  else if (isMediaKey('MediaTrackPrevious')) act(false, () => send(BUS_EVENTS.prevMedia));
}

/**
 * Installs the window handler and answers its remover. The handler is one shared function, so
 * installing twice leaves a single listener and whichever remover runs first takes it away.
 */
export function installShortcuts(): () => void {
  window.removeEventListener('keydown', handleShortcutKey, { capture: true });
  window.addEventListener('keydown', handleShortcutKey, { capture: true, passive: false });
  return () => window.removeEventListener('keydown', handleShortcutKey, { capture: true });
}
