// What the player uses from areas that are built apart from it: subtitle tracks and their
// rendering, the equaliser, the graphics status and the library's folder operations. Each entry
// not built yet is a documented no-op (it does nothing and reports nothing), so the player plays
// without them; the real modules replace these lines when they land.
import { appStore } from '$lib/store/app_store.svelte';
import type { EngineTier } from '$lib/store/types';

export { addFiles, addFolder, relinkLibrary, rescanLibrary, syncLibraryFlags } from '$lib/library/media_library';

// Subtitle tracks and rendering.

export {
  activateSubtitleTrack,
  disposeLibassRenderer,
  hasLoadedCues,
  isCueLoopRunning,
  startCueLoop,
  stopCueLoop
} from '$lib/subtitles/subtitle_renderer.svelte';

// Equaliser and audio routing (not built yet: the element plays its own audio).

export type EqualizerSettings = () => { eqB: number; eqM: number; eqT: number; boost: boolean };
export function installEqualizerRouting(_settings: EqualizerSettings): void {}
export function attachMediaElementAudio(_element: HTMLMediaElement, _settings: EqualizerSettings): void {}
export async function resumeAudioContexts(): Promise<void> {}
export function installAudioUnlock(): void {}
export function applyEqualizerSettings(_settings: ReturnType<EqualizerSettings>): void {}

// Graphics status (not built yet: no super-resolution is reported).

export interface VsrStatus {
  isVsrActive: boolean;
  isReady: boolean;
  reason: string;
}
export function getVsrStatus(_video: HTMLVideoElement | null, _tier: EngineTier): VsrStatus {
  return { isVsrActive: false, isReady: appStore.isRtxVsrReady, reason: appStore.rtxVsrStatusText };
}
