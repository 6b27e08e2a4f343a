// The subtitle tracks of the playing medium: ids, labels and format words by source, and the
// library's subtitle files that belong to a medium.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import { readNativeFileRange, readNativeTextFile } from '$lib/bridge/native_bridge';
import type { MediaEntry, SubtitleTrack } from '$lib/store/types';
import { MAX_SUBTITLE_FILE_BYTES, decodeSubtitleBytes, readSubtitleBlob } from './subtitle_bytes';

/** Lower-cased text after the last "." of a name (the whole name without one); "srt" when empty. */
export function subtitleExtension(name: string): string {
  const ext = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  return ext === '' ? 'srt' : ext;
}

/** The name without its last extension; "" for a name without a ".". */
export function baseNameOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(0, dot);
}

/** Library subtitle files whose name starts with the medium's base name (same letter case), in library order. */
export function siblingSubtitleEntries(mediumName: string, subs: readonly MediaEntry[]): MediaEntry[] {
  const base = baseNameOf(mediumName);
  return subs.filter((sub) => !sub.requiresRelink && sub.name.startsWith(base));
}

/** A local subtitle file's text by its bytes; "" when nothing could be read. */
export async function readNativeSubtitleText(path: string): Promise<string> {
  try {
    // One byte past the limit tells a file at the limit from a larger one.
    const bytes = await readNativeFileRange(path, 0, MAX_SUBTITLE_FILE_BYTES + 1);
    if (bytes.byteLength > MAX_SUBTITLE_FILE_BYTES) {
      console.warn(`[Tavelo Subtitles] ${path} is over the ${MAX_SUBTITLE_FILE_BYTES}-byte subtitle limit; skipped.`);
      return '';
    }
    if (bytes.byteLength > 0) return decodeSubtitleBytes(bytes);
  } catch {
    // The text command below is the last way.
  }
  return readNativeTextFile(path);
}

/** The text of a library subtitle file: its file object, else its handle, else the native read. */
export async function readSubtitleEntryText(entry: MediaEntry): Promise<string> {
  try {
    if (entry.file) return await readSubtitleBlob(entry.file);
    if (entry.fileHndl) return await readSubtitleBlob(await entry.fileHndl.getFile());
    if (entry.isNativePath || isDesktopHost()) return await readNativeSubtitleText(entry.nativePath ?? entry.path);
  } catch {
    // A file that cannot be read is left out.
  }
  return '';
}

/**
 * The sibling tracks of a medium ("[Lokal]" tracks, kind "file"); unreadable and empty files are
 * left out. `current` is asked after every read, so a newer load stops this one.
 */
export async function readSiblingSubtitleTracks(
  mediumName: string,
  subs: readonly MediaEntry[],
  current: () => boolean = () => true
): Promise<SubtitleTrack[]> {
  const tracks: SubtitleTrack[] = [];
  for (const entry of siblingSubtitleEntries(mediumName, subs)) {
    const text = await readSubtitleEntryText(entry);
    if (!current()) return [];
    if (text !== '') tracks.push(fileTrack(`local_${entry.path}`, entry.name, text));
  }
  return tracks;
}

/** A track of a file beside the medium or picked by the user. */
export function fileTrack(id: string, name: string, text: string): SubtitleTrack {
  return { id, label: `[Lokal] ${name}`, kind: 'file', codec: subtitleExtension(name), rawContent: text };
}

/** A track of a file the user picked, with an id from the current time. */
export function customTrack(name: string, text: string, now: number = Date.now()): SubtitleTrack {
  return fileTrack(`custom_${now}`, name, text);
}
