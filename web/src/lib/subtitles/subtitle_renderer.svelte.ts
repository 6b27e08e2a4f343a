// The active subtitle track and its drawing: activation picks libass (ASS/SSA over the video
// element, when the user turned the own renderer off) or the page's own renderer, whose frame loop
// chooses the cues of each display frame. The player binds its active element and playing state.
import type { FontAttachmentMap } from '$lib/matroska/font_attachments';
import { BUS_EVENTS } from '$lib/player/bus_events';
import { appStore } from '$lib/store/app_store.svelte';
import { convertSubtitleToVtt } from './convert_subtitle';
import { selectDisplayedCues } from './displayed_cues';
import { disposeLibassRenderer, setLibassOffset, startLibassRenderer } from './libass_renderer';
import { parseVttCues, type SubtitleCue } from './vtt_cues';

export { disposeLibassRenderer, setLibassOffset } from './libass_renderer';

const LOG = '[Tavelo Subtitles]';
export const RELOAD_SUBTITLES_EVENT = BUS_EVENTS.reloadSubtitles;

/** What the renderer needs of the player. */
export interface SubtitlePlayerSource {
  /** The element that plays the medium: the video element, or the playback component. */
  activeElement(): HTMLElement | null;
  playing(): boolean;
  /** Font attachments of the last Matroska medium (name to object URL). */
  fontAttachments(): FontAttachmentMap;
}

/** The cues the overlay draws this frame. */
export const subtitleView: { displayed: SubtitleCue[] } = $state({ displayed: [] });

let source: SubtitlePlayerSource | null = null;
let parsedCues: SubtitleCue[] = [];
let frameHandle: number | null = null;
/** Raised by every activation: a libass failure of an older activation changes nothing. */
let activation = 0;

function mediaTime(element: HTMLElement | null): number {
  const time = (element as { currentTime?: unknown } | null)?.currentTime;
  return typeof time === 'number' && Number.isFinite(time) ? time : 0;
}

/**
 * Binds the player (one at a time) and listens for "tavelo-reload-subtitles", which shows the
 * active track again (the renderer choice changed). Answers the unbinding.
 */
export function bindSubtitlePlayer(player: SubtitlePlayerSource): () => void {
  source = player;
  const reload = () => {
    if (appStore.activeSubId !== null) void activateSubtitleTrack(appStore.activeSubId);
  };
  window.addEventListener(RELOAD_SUBTITLES_EVENT, reload);
  // The libass renderer follows the menu's offset buttons as the own renderer does.
  const stopOffsetWatch = $effect.root(() => {
    $effect(() => setLibassOffset(appStore.subOffset));
  });
  return () => {
    window.removeEventListener(RELOAD_SUBTITLES_EVENT, reload);
    stopOffsetWatch();
    if (source !== player) return;
    stopCueLoop();
    disposeLibassRenderer();
    parsedCues = [];
    source = null;
  };
}

export function hasLoadedCues(): boolean {
  return parsedCues.length > 0;
}

export function isCueLoopRunning(): boolean {
  return frameHandle !== null;
}

/** True when two displayed lists show the same cues (the merged auto cue is made anew each frame). */
function sameCues(a: readonly SubtitleCue[], b: readonly SubtitleCue[]): boolean {
  return (
    a.length === b.length &&
    a.every((cue, i) => cue.id === b[i].id && cue.textHtml === b[i].textHtml && (cue.isAuto ? b[i].isAuto : cue.style === b[i].style))
  );
}

function cueStep(): void {
  frameHandle = null;
  const element = source?.activeElement() ?? null;
  const next = element && parsedCues.length > 0 ? selectDisplayedCues(parsedCues, mediaTime(element) + appStore.subOffset) : [];
  // Most frames show what the last one showed: the overlay is only touched on a change.
  if (!sameCues(next, subtitleView.displayed)) subtitleView.displayed = next;
  if (parsedCues.length > 0 && source?.playing()) frameHandle = requestAnimationFrame(cueStep);
}

/** Runs the frame loop: one step now, further steps while the medium plays. */
export function startCueLoop(): void {
  if (frameHandle !== null) cancelAnimationFrame(frameHandle);
  cueStep();
}

/** Cancels the pending step and clears the displayed cues. */
export function stopCueLoop(): void {
  if (frameHandle !== null) cancelAnimationFrame(frameHandle);
  frameHandle = null;
  subtitleView.displayed = [];
}

function startOwnRenderer(codec: string, text: string): void {
  disposeLibassRenderer();
  parsedCues = parseVttCues(convertSubtitleToVtt(text, codec || 'srt'));
  startCueLoop();
}

function wantsLibass(codec: string, element: HTMLElement): element is HTMLVideoElement {
  return (
    (codec === 'ass' || codec === 'ssa') &&
    !appStore.useCustomRenderer &&
    appStore.activeEngineTier !== 'TIER_3_WASM' &&
    element instanceof HTMLVideoElement &&
    element.videoWidth > 0 &&
    element.videoHeight > 0
  );
}

/**
 * Switches subtitles off at once: no track is active, no cue stays parsed or shown, and a libass
 * start still waiting for an older activation changes nothing.
 */
export function clearSubtitleTrack(): void {
  activation++;
  appStore.activeSubId = null;
  disposeLibassRenderer();
  stopCueLoop();
  parsedCues = [];
}

/**
 * Makes the track with `id` the shown one (null: subtitles off). Resolves once its renderer has
 * started; a newer activation wins over an older one still waiting for libass.
 */
export async function activateSubtitleTrack(id: string | null): Promise<void> {
  clearSubtitleTrack();
  const mine = activation;
  appStore.activeSubId = id;
  const element = source?.activeElement() ?? null;
  if (id === null || !element) return;
  const track = appStore.availableSubs.find((candidate) => candidate.id === id);
  if (!track) return;
  const codec = track.codec;
  const fallback = () => {
    if (mine !== activation) return;
    console.info(`${LOG} SubtitlesOctopus worker fallback engaged`);
    startOwnRenderer(codec, track.rawContent);
  };
  if (wantsLibass(codec, element)) {
    try {
      const fonts = source?.fontAttachments() ?? new Map<string, string>();
      const current = () => mine === activation;
      await startLibassRenderer(element, track.rawContent, fonts, fallback, appStore.subOffset, current);
      // Started, or the fallback has started the own renderer, or a newer activation took over.
      return;
    } catch (error) {
      if (mine !== activation) return;
      console.warn(`${LOG} Falling back from SubtitlesOctopus:`, error);
    }
  }
  if (mine !== activation) return;
  startOwnRenderer(codec, track.rawContent);
}
