// A media file dropped on the player becomes a library entry of its own and plays.
import { appStore, setActiveMedia } from '$lib/store/app_store.svelte';
import type { MediaEntry } from '$lib/store/types';
import { DROPPABLE_ENDINGS, DROPPED_AUDIO_ENDINGS } from '$lib/media/media_extensions';

export const IMPORTED_FOLDER = 'Imported Files/';

const endsWithAny = (name: string, list: readonly string[]) => list.some((ext) => name.toLowerCase().endsWith(ext));

/** The library entry for the first droppable file, or null when none is a medium. */
export function entryFromDroppedFiles(files: ArrayLike<File>, now = Date.now()): MediaEntry | null {
  const file = Array.from(files).find((candidate) => endsWithAny(candidate.name, DROPPABLE_ENDINGS));
  if (!file) return null;
  return {
    fileHndl: null,
    file,
    path: `${IMPORTED_FOLDER}${file.name}`,
    name: file.name,
    requiresRelink: false,
    isAudio: endsWithAny(file.name, DROPPED_AUDIO_ENDINGS),
    addedAt: now,
    fileKey: '',
    isNativePath: false
  };
}

/** The drop target of the player area: the first medium replaces its path's entry (or joins the list) and plays. */
export function importDroppedFile(event: DragEvent): void {
  const entry = entryFromDroppedFiles(event.dataTransfer?.files ?? []);
  if (!entry) return;
  const vids = appStore.vids.slice();
  const index = vids.findIndex((vid) => vid.path === entry.path);
  if (index >= 0) vids[index] = entry;
  else vids.push(entry);
  appStore.vids = vids;
  setActiveMedia(entry);
}
