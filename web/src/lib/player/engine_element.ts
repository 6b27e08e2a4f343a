// The two engine elements as the player uses them: the web engine's video element and the
// playback component `vexi-player`, which mirrors most of the media element's interface.

export interface VexiElement extends HTMLElement {
  src: File | string | null;
  volume: number;
  muted: boolean;
  startat: number;
  readonly paused: boolean;
  currentTime: number;
  readonly duration: number;
  readonly buffered?: TimeRanges;
  readonly error?: unknown;
  playbackRate?: number;
  loop?: boolean;
  play(): Promise<void> | void;
  pause(): void;
  setPlaybackRate?(rate: number): void;
  player?: { setPlaybackRate?(rate: number): void };
  togglePictureInPicture?(): unknown;
  togglePiP?(): unknown;
  requestPictureInPicture?(): unknown;
  video?: HTMLVideoElement;
  /** The component starts a pending autoplay when the page becomes visible; cleared for paused media. */
  _autoplayPendingVisible?: boolean;
}

export type EngineElement = HTMLVideoElement | VexiElement;

export const ENGINE_EVENTS = [
  'play', 'pause', 'timeupdate', 'progress', 'loadedmetadata', 'canplay', 'waiting', 'playing',
  'volumechange', 'ended', 'error'
] as const;
export type EngineEventName = (typeof ENGINE_EVENTS)[number];

/** Pauses the video element and drops its source so it releases the file. */
export function stopVideoElement(video: HTMLVideoElement | null): void {
  if (!video) return;
  try {
    video.pause();
    video.removeAttribute('src');
    video.load();
  } catch {
    // A detached or broken element has nothing left to stop.
  }
}

/** Pauses the component and clears its source (`src` "" or none). */
export function stopComponent(component: VexiElement | null, src: '' | null = ''): void {
  if (!component) return;
  try {
    component.pause();
  } catch {
    // Ignored: the source is cleared below either way.
  }
  try {
    component.src = src;
  } catch {
    // Ignored.
  }
}

/** End of the last buffered range, 0 when nothing is buffered. */
export function bufferedEnd(element: EngineElement): number {
  try {
    const ranges = element.buffered;
    if (!ranges || ranges.length === 0) return 0;
    return ranges.end(ranges.length - 1);
  } catch {
    return 0;
  }
}
