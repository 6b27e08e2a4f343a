// The root layout's start-up, in order: shortcuts, version check, loader fade, graphics detection,
// library restore, focus rescans (desktop host), launch files and service workers. Answers the
// routine that undoes what must not outlive the layout.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import { detectGpu } from '$lib/gpu/detect_gpu';
import { showDetectedGpu } from '$lib/gpu/gpu_store_status';
import { runWhenIdle } from '$lib/platform/idle_task';
import { installShortcuts } from '$lib/shortcuts/keyboard_shortcuts';
import { checkAppVersion } from './check_app_version';
import { consumeLaunchFiles } from './launch_queue';
import { holdSavesUntilRestore, importLaunchFiles, rescanLibrary, restoreLibrary } from '$lib/library/media_library';
import { registerPageServiceWorker, unregisterAllServiceWorkers } from './service_workers';

export const LOADER_ID = 'tl-initial-loader';
const LOADER_FADE_DELAY_MS = { desktop: 400, browser: 180 };
const LOADER_REMOVE_DELAY_MS = 400;
const RESTORE_FALLBACK_DELAY_MS = 100;
const FOCUS_RESCAN_DELAY_MS = 300;

function fadeStartupLoader(desktop: boolean): void {
  const loader = document.getElementById(LOADER_ID);
  if (!loader) return;
  window.setTimeout(
    () => {
      loader.classList.add('loaded');
      window.setTimeout(() => loader.remove(), LOADER_REMOVE_DELAY_MS);
    },
    desktop ? LOADER_FADE_DELAY_MS.desktop : LOADER_FADE_DELAY_MS.browser
  );
}

/** Longest wait for an idle moment before the library is restored. */
const RESTORE_IDLE_TIMEOUT_MS = 2_000;

function restoreLibraryInBackground(desktop: boolean): void {
  const restore = () => {
    restoreLibrary().catch((error) => console.warn('[Tavelo FS] Library restore failed:', error));
  };
  holdSavesUntilRestore();
  if (desktop) restore();
  // A page kept busy from the start (a launched file playing) may never go idle: the restore
  // then runs after RESTORE_IDLE_TIMEOUT_MS at the latest.
  else runWhenIdle(restore, RESTORE_FALLBACK_DELAY_MS, RESTORE_IDLE_TIMEOUT_MS);
}

export function startPage(): () => void {
  const desktop = isDesktopHost();
  const removeShortcuts = installShortcuts();
  void checkAppVersion();
  fadeStartupLoader(desktop);

  void detectGpu(showDetectedGpu);

  restoreLibraryInBackground(desktop);

  // Files changed outside the player show up when the user comes back; a burst of focus
  // changes gives one rescan.
  let focusTimer: number | undefined;
  const onFocus = () => {
    if (!desktop) return;
    window.clearTimeout(focusTimer);
    focusTimer = window.setTimeout(() => {
      rescanLibrary().catch(() => undefined);
    }, FOCUS_RESCAN_DELAY_MS);
  };
  window.addEventListener('focus', onFocus);

  consumeLaunchFiles(importLaunchFiles);

  if ('serviceWorker' in navigator) {
    if (desktop) void unregisterAllServiceWorkers();
    else void registerPageServiceWorker();
  }

  return () => {
    removeShortcuts();
    window.removeEventListener('focus', onFocus);
    window.clearTimeout(focusTimer);
  };
}
