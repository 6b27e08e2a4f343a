// What the player uses from areas that are built apart from it: subtitle tracks and their
// rendering, the equaliser, the graphics status and the library's folder operations.

export { addFiles, addFolder, relinkLibrary, rescanLibrary, syncLibraryFlags } from '$lib/library/media_library';

// Subtitle tracks and rendering.

export {
  activateSubtitleTrack,
  clearSubtitleTrack,
  hasLoadedCues,
  isCueLoopRunning,
  startCueLoop
} from '$lib/subtitles/subtitle_renderer.svelte';

// Equaliser and audio routing.

export {
  applyEqualizerSettings,
  attachMediaElementAudio,
  installAudioUnlock,
  installEqualizerRouting,
  resumeAudioContexts
} from '$lib/audio/audio_routing';
export type { SettingsSource as EqualizerSettings } from '$lib/audio/equalizer_settings';

// Graphics status.

export { getVsrStatus, gpuCanUpscale, type VsrStatus } from '$lib/gpu/vsr_status';
