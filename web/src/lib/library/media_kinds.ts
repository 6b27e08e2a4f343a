// Which files the library takes, by extension: video and audio go to `vids`, subtitles to `subs`.

export const VIDEO_EXTENSIONS: ReadonlySet<string> = new Set(['mp4', 'mkv', 'webm', 'ogg', 'mov', 'm4v', 'avi', 'wmv', 'flv']);
export const AUDIO_EXTENSIONS: ReadonlySet<string> = new Set(['mp3', 'flac', 'wav', 'aac', 'm4a', 'wma', 'opus']);
export const SUBTITLE_EXTENSIONS: ReadonlySet<string> = new Set(['srt', 'vtt', 'ass', 'ssa']);

/** Accept list of the browser's file input for media and subtitles. */
export const FILE_INPUT_ACCEPT = ['video/*', 'audio/*', ...[...VIDEO_EXTENSIONS, ...AUDIO_EXTENSIONS, ...SUBTITLE_EXTENSIONS].map((extension) => `.${extension}`)].join(',');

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
