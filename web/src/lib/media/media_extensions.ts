// Every table of file extensions the page decides by, each named for what it decides. The
// library takes every container the playback tiers route (the legacy containers go to the
// playback component), so a file the player plays is never hidden from the library.

/** Containers the media probe sends to the playback component at once. */
export const LEGACY_CONTAINER_EXTENSIONS: ReadonlySet<string> = new Set([
  'avi', 'flv', 'wmv', 'vob', 'mpg', 'mpeg', 'm2ts', 'mts', 'rm', 'rmvb', 'asf', 'divx'
]);
/** Containers the probe reads as ISO base media (MP4 family). */
export const MP4_FAMILY_EXTENSIONS: ReadonlySet<string> = new Set(['mp4', 'm4v', 'mov', '3gp', 'mp4v']);
/** Containers the probe leaves to the video element as WebM or Ogg. */
export const WEBM_FAMILY_EXTENSIONS: ReadonlySet<string> = new Set(['webm', 'ogv', 'ogg']);
/** Extensions the probe takes for audio-only media. */
export const PROBE_AUDIO_EXTENSIONS: ReadonlySet<string> = new Set(['mp3', 'flac', 'wav', 'aac', 'm4a', 'wma', 'opus', 'ogg']);

/** Video files of the library (`vids`): the common containers, MPEG-TS and every legacy container. */
export const VIDEO_EXTENSIONS: ReadonlySet<string> = new Set([
  'mp4', 'mkv', 'webm', 'ogg', 'mov', 'm4v', 'avi', 'wmv', 'flv', 'ts', ...LEGACY_CONTAINER_EXTENSIONS
]);
/** Audio files of the library (`vids` with `isAudio`). */
export const AUDIO_EXTENSIONS: ReadonlySet<string> = new Set(['mp3', 'flac', 'wav', 'aac', 'm4a', 'wma', 'opus']);
/** Subtitle files of the library (`subs`) and of the subtitle choosers. */
export const SUBTITLE_EXTENSIONS: ReadonlySet<string> = new Set(['srt', 'vtt', 'ass', 'ssa']);

/** The desktop file dialog's "Video & Audio" filter, in its order, then the other library containers. */
export const MEDIA_DIALOG_EXTENSIONS: readonly string[] = [
  ...new Set([
    'mp4', 'mkv', 'webm', 'mov', 'avi', 'wmv', 'flv', 'ts', 'm4v',
    'mp3', 'flac', 'wav', 'aac', 'm4a', 'wma', 'opus',
    'srt', 'vtt', 'ass', 'ssa',
    ...VIDEO_EXTENSIONS, ...AUDIO_EXTENSIONS
  ])
];

/** Accept list of the website's file input for media and subtitles. */
export const FILE_INPUT_ACCEPT = [
  'video/*', 'audio/*', ...[...VIDEO_EXTENSIONS, ...AUDIO_EXTENSIONS, ...SUBTITLE_EXTENSIONS].map((extension) => `.${extension}`)
].join(',');

/** Endings of the files a drop on the player takes, and of those among them that are audio. */
export const DROPPABLE_ENDINGS: readonly string[] = ['.mp4', '.mkv', '.webm', '.ogg', '.mov', '.m4v', '.avi', '.wmv', '.flv', '.mp3', '.flac', '.wav'];
export const DROPPED_AUDIO_ENDINGS: readonly string[] = ['.mp3', '.flac', '.wav', '.aac', '.m4a', '.opus'];
