// The reconnect panel's actions (website): ask for folder access again and play, or copy the
// folder name the user has to pick.
import { appStore, setActiveMedia } from '$lib/store/app_store.svelte';
import * as services from './collaborators';
import type { HudController } from './hud_controller.svelte';
import type { PlayerCore } from './player_core.svelte';

/** The folder a library path lies in: its second-to-last component, else its only one, else "Local_Folder". */
export function folderNameOf(path: string | null | undefined): string {
  const parts = (path ?? '').split('/').filter((part) => part !== '');
  if (parts.length > 1) return parts[parts.length - 2];
  return parts[0] ?? 'Local_Folder';
}

function reachableEntry(path: string | undefined) {
  return path ? appStore.vids.find((vid) => vid.path === path && !vid.requiresRelink) : undefined;
}

export async function relinkAndPlay(core: PlayerCore): Promise<void> {
  const path = appStore.actVid?.path;
  try {
    const relinked = await services.relinkLibrary();
    services.syncLibraryFlags();
    if (relinked) {
      core.state.errorText = null;
      const entry = reachableEntry(path);
      if (entry) {
        setActiveMedia(entry);
        core.lastSeenPath = entry.path;
        await core.loadMedia();
        return;
      }
    }
    await services.addFolder();
    services.syncLibraryFlags();
    const entry = reachableEntry(path);
    if (entry) {
      core.state.errorText = null;
      setActiveMedia(entry);
      core.lastSeenPath = entry.path;
      await core.loadMedia();
    }
  } catch {
    services.syncLibraryFlags();
  }
}

export async function copyFolderName(hud: HudController): Promise<void> {
  try {
    await navigator.clipboard.writeText(folderNameOf(appStore.actVid?.path));
    hud.showCopiedMark();
  } catch {
    // A refused clipboard leaves the mark off.
  }
}
