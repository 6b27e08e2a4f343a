// The page's in-page event bus: window CustomEvents sent by the keyboard shortcuts, the settings
// dialog and the HUD, turned into operations of the player here. The on-screen display listens
// to "show-osd" and the subtitle renderer to "tavelo-reload-subtitles" on their own.
import { appStore, setActiveMedia } from '$lib/store/app_store.svelte';
import type { HudController } from './hud_controller.svelte';
import type { PlayerCore } from './player_core.svelte';
import type { Transport } from './transport';
import { BUS_EVENTS, sendBusEvent } from './bus_events';

export { BUS_EVENTS, sendBusEvent } from './bus_events';

type Detail = Record<string, unknown>;
const detailOf = (event: Event): Detail => {
  const detail = (event as CustomEvent).detail;
  return detail !== null && typeof detail === 'object' ? (detail as Detail) : {};
};

function focusById(...ids: string[]): void {
  for (const element of document.querySelectorAll<HTMLElement>(ids.map((id) => `#${id}`).join(','))) {
    element.focus();
    return;
  }
}

/** Adds the bus listeners of the player view; answers their remover. */
export function installEventBus(core: PlayerCore, transport: Transport, hud: HudController): () => void {
  const focusAfterShow = (target: unknown) => {
    requestAnimationFrame(() => {
      if (target === 'top') focusById('btnSubtitles', 'btnAudio', 'btnSettingsTop');
      else if (target === 'bottom') document.querySelector<HTMLElement>('#timelineScrubber, input[type="range"]')?.focus();
      else document.getElementById('btnPlayPause')?.focus();
    });
  };

  const handlers: Record<string, (event: Event) => void> = {
    [BUS_EVENTS.togglePlayback]: () => transport.togglePlayback(),
    [BUS_EVENTS.seekRelative]: (event) => {
      const delta = Number(detailOf(event).delta);
      transport.seekRelative(Number.isFinite(delta) && delta !== 0 ? delta : 10);
    },
    [BUS_EVENTS.seekPercent]: (event) => {
      const percent = detailOf(event).percent;
      if (typeof percent === 'number' && Number.isFinite(percent) && core.state.duration > 0) {
        transport.seekTo(percent * core.state.duration);
      }
    },
    [BUS_EVENTS.volumeAdjust]: (event) => {
      const delta = Number(detailOf(event).delta);
      transport.adjustVolume(Number.isFinite(delta) ? delta : 0);
    },
    [BUS_EVENTS.toggleMute]: () => transport.toggleMute(),
    [BUS_EVENTS.toggleFullscreen]: () => void transport.toggleFullscreen(),
    [BUS_EVENTS.togglePip]: () => void transport.togglePictureInPicture(),
    [BUS_EVENTS.nextMedia]: () => transport.playNext(),
    [BUS_EVENTS.prevMedia]: () => transport.playPrevious(),
    [BUS_EVENTS.performSeek]: (event) => {
      const target = detailOf(event).targetTime;
      if (typeof target === 'number' && Number.isFinite(target)) transport.seekTo(target);
    },
    [BUS_EVENTS.volumeSet]: (event) => {
      const detail = detailOf(event);
      transport.applyVolumeSet(detail.volume, detail.muted);
    },
    [BUS_EVENTS.showHud]: (event) => {
      hud.showHud();
      focusAfterShow(detailOf(event).targetFocus);
    },
    [BUS_EVENTS.hideHud]: () => {
      hud.hideHud();
      hud.closeMenus();
      hud.state.onlineSearchOpen = false;
    },
    [BUS_EVENTS.handleBack]: () => handleBack(hud),
    [BUS_EVENTS.exitPlayer]: () => setActiveMedia(null)
  };

  for (const [name, handler] of Object.entries(handlers)) window.addEventListener(name, handler);
  return () => {
    for (const [name, handler] of Object.entries(handlers)) window.removeEventListener(name, handler);
  };
}

/** Closes the innermost open thing, else leaves the player. */
function handleBack(hud: HudController): void {
  const s = hud.state;
  if (s.onlineSearchOpen) s.onlineSearchOpen = false;
  else if (s.subtitleMenuOpen) {
    s.subtitleMenuOpen = false;
    document.getElementById('btnSubtitles')?.focus();
  } else if (s.speedMenuOpen) s.speedMenuOpen = false;
  else if (s.equalizerOpen) s.equalizerOpen = false;
  else if (appStore.showStg) {
    appStore.showStg = false;
    document.getElementById('btnSettingsTop')?.focus();
  } else if (s.hudVisible) hud.hideHud();
  else setActiveMedia(null);
}
