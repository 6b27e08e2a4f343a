// The page's own modules, exposed to the browser tests on a page of the site's origin.
export { appStore, setPlaybackSpeed } from '$lib/store/app_store.svelte';
export { persistence } from '$lib/store/persistence';
export { hardReset } from '$lib/storage/cache_manager';
export { writeOriginPrivateFile } from '$lib/storage/origin_private_files';
export { recordWatchProgress } from '$lib/history/watch_progress';
export {
  isDesktopHost,
  readNativeFileRange,
  readNativeTextFile,
  deleteNativeFile,
  toAssetUrl,
  dispatchInstantSeek,
  pickMediaFiles
} from '$lib/bridge/native_bridge';
export { createNativeFileProxy } from '$lib/bridge/native_file_proxy';
export { toggleDownloadDialog, toggleSettings } from '$lib/store/app_store.svelte';
export { flushSync } from 'svelte';

import { mount } from 'svelte';
import DownloadDialog from '$lib/components/DownloadDialog.svelte';

/** Mounts the download dialog into `target` (the page frame that places it is not built yet). */
export const mountDownloadDialog = (target) => mount(DownloadDialog, { target });

import SettingsDialog from '$lib/settings/SettingsDialog.svelte';

/** Mounts the settings dialog into `target`. */
export const mountSettingsDialog = (target) => mount(SettingsDialog, { target });

import SubtitlePlayerHarness from './SubtitlePlayerHarness.svelte';
export {
  activateSubtitleTrack,
  bindSubtitlePlayer,
  startCueLoop,
  stopCueLoop,
  isCueLoopRunning,
  subtitleView
} from '$lib/subtitles/subtitle_renderer.svelte';
export { libassInstance } from '$lib/subtitles/libass_renderer';
export { extractFontAttachments } from '$lib/matroska/font_attachments';

/** Mounts the subtitle test player into `target`; answers its controls. */
export const mountSubtitlePlayer = (target) => mount(SubtitlePlayerHarness, { target });

export {
  installAudioContextTracking,
  installEqualizerRouting,
  applyEqualizerSettings,
  equalizerChainOf
} from '$lib/audio/audio_routing';
