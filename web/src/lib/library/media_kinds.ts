// Which files the library takes, by extension: video and audio go to `vids`, subtitles to `subs`.
import { AUDIO_EXTENSIONS, SUBTITLE_EXTENSIONS, VIDEO_EXTENSIONS } from '$lib/media/media_extensions';

export { AUDIO_EXTENSIONS, FILE_INPUT_ACCEPT, SUBTITLE_EXTENSIONS, VIDEO_EXTENSIONS } from '$lib/media/media_extensions';

export type MediaKind = 'video' | 'audio' | 'subtitle';

/** The text after the last "." of the lower-cased name, or "" when there is none. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

/** The kind of a file by its name, or null for names the library ignores. */
export function mediaKindOf(name: unknown): MediaKind | null {
  if (typeof name !== 'string' || name === '') return null;
  const extension = extensionOf(name);
  if (VIDEO_EXTENSIONS.has(extension)) return 'video';
  if (AUDIO_EXTENSIONS.has(extension)) return 'audio';
  if (SUBTITLE_EXTENSIONS.has(extension)) return 'subtitle';
  return null;
}
