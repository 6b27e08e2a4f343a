// The playback state one player view keeps; the HUD shows it.
import type { MatroskaChapter } from '$lib/matroska/matroska_chapters';
import type { FontAttachmentMap } from '$lib/matroska/font_attachments';

/** `errorText` value that asks for the reconnect panel instead of the error panel. */
export const GHOST_FILE = 'GHOST_FILE';

export interface PlayerState {
  playing: boolean;
  position: number;
  duration: number;
  bufferedEnd: number;
  volume: number;
  muted: boolean;
  loading: boolean;
  errorText: string | null;
  chapters: MatroskaChapter[];
  resumeAt: number;
  noticeText: string | null;
  fullscreen: boolean;
  sidebarBeforeFullscreen: boolean | null;
  sourceUrl: string | null;
  loadGeneration: number;
  loadInProgress: boolean;
  historyKey: string | null;
  historyPath: string | null;
  escalating: boolean;
  fontAttachments: FontAttachmentMap;
}

export function initialPlayerState(): PlayerState {
  return {
    playing: false,
    position: 0,
    duration: 0,
    bufferedEnd: 0,
    volume: 1,
    muted: false,
    loading: false,
    errorText: null,
    chapters: [],
    resumeAt: 0,
    noticeText: null,
    fullscreen: false,
    sidebarBeforeFullscreen: null,
    sourceUrl: null,
    loadGeneration: 0,
    loadInProgress: false,
    historyKey: null,
    historyPath: null,
    escalating: false,
    fontAttachments: new Map()
  };
}
