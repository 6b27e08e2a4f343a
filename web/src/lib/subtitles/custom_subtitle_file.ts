// A subtitle file the user picks: the desktop host's native dialog, else the page's hidden file
// input. The chosen file becomes a "[Lokal]" track that is added and shown at once.
import { isDesktopHost, pickSubtitleFile } from '$lib/bridge/native_bridge';
import { parentFolder } from '$lib/library/library_paths';
import { SUBTITLE_EXTENSIONS } from '$lib/library/media_kinds';
import { appStore } from '$lib/store/app_store.svelte';
import { readSubtitleBlob } from './subtitle_bytes';
import { activateSubtitleTrack } from './subtitle_renderer.svelte';
import { customTrack, readNativeSubtitleText } from './subtitle_tracks';

export const SUBTITLE_FILE_ACCEPT = [...SUBTITLE_EXTENSIONS].map((extension) => `.${extension}`).join(',');

/** The last component of a path split at "/" and "\\" ("custom.srt" when empty). */
export function fileNameOfPath(path: string): string {
  return path.split(/[/\\]/).pop() || 'custom.srt';
}

async function addAndShow(name: string, text: string): Promise<void> {
  const track = customTrack(name, text);
  appStore.availableSubs.push(track);
  await activateSubtitleTrack(track.id);
}

/**
 * The menu's custom-file entry. On the desktop host the native dialog is asked first; a cancelled
 * or failed dialog falls through to the hidden input, as does the website. `done` closes the menu.
 */
export async function openCustomSubtitleFile(input: HTMLInputElement | null, done: () => void): Promise<void> {
  if (isDesktopHost()) {
    // The chooser opens in the playing medium's folder, where its subtitles usually are.
    const medium = appStore.actVid;
    const folder = medium?.isNativePath ? parentFolder(medium.path) : undefined;
    const answer = await pickSubtitleFile([...SUBTITLE_EXTENSIONS], folder);
    if (answer) {
      try {
        const text = await readNativeSubtitleText(answer).catch(() => '');
        await addAndShow(fileNameOfPath(answer), text);
        done();
        return;
      } catch (error) {
        console.warn('[Tavelo Subtitle] The chosen subtitle file could not be shown:', error);
      }
    }
  }
  input?.click();
}

/** Change handler of the hidden input: the first chosen file becomes a track. */
export async function onCustomSubtitleInput(input: HTMLInputElement, done: () => void): Promise<void> {
  const file = input.files?.[0];
  // Cleared at once, so choosing the same (edited) file again fires a new change.
  input.value = '';
  if (!file) return;
  try {
    await addAndShow(file.name, await readSubtitleBlob(file));
    done();
  } catch (error) {
    console.error('[Tavelo Player] Custom subtitle upload error:', error);
  }
}
