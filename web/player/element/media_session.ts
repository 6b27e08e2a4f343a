// The system's media controls: action handlers installed once per element,
// the playback state on every state change, and the position state.
export interface MediaSessionHost {
  play(): void;
  pause(): void;
  seekRelative(seconds: number): void;
  seekTo(seconds: number): void;
}

type Session = MediaSession & { setPositionState?: (state?: MediaPositionState) => void };

function session(): Session | null {
  return (globalThis.navigator as Navigator | undefined)?.mediaSession ?? null;
}

export class MediaSessionLink {
  private installed = false;
  private lastPositionAt = -Infinity;

  constructor(private readonly host: MediaSessionHost) {}

  /** Installs the handlers the first time; sets the playback state. */
  refresh(state: string): void {
    const media = session();
    if (!media) return;
    if (!this.installed) this.install(media);
    media.playbackState = state === 'playing' ? 'playing' : state === 'paused' ? 'paused' : 'none';
  }

  private install(media: Session): void {
    this.installed = true;
    const set = (action: MediaSessionAction, handler: MediaSessionActionHandler) => {
      try {
        media.setActionHandler(action, handler);
      } catch {
        // An action this browser does not know.
      }
    };
    set('play', () => this.host.play());
    set('pause', () => this.host.pause());
    set('stop', () => this.host.pause());
    // The element's current time reads the pending seek target, so repeated presses add up.
    const relative = (side: number) => (details: MediaSessionActionDetails) => this.host.seekRelative(side * (details.seekOffset ?? 10));
    set('seekbackward', relative(-1));
    set('seekforward', relative(1));
    set('seekto', (details) => { if (typeof details.seekTime === 'number') this.host.seekTo(details.seekTime); });
  }

  /** The position state, refreshed when forced or when the time moved 1 s or more. */
  position(duration: number, rate: number, time: number, force = false): void {
    const media = session();
    if (!media?.setPositionState) return;
    if (!(duration > 0)) {
      media.setPositionState();
      return;
    }
    if (!force && Math.abs(time - this.lastPositionAt) < 1) return;
    this.lastPositionAt = time;
    try {
      media.setPositionState({ duration, playbackRate: rate, position: Math.min(Math.max(0, time), duration) });
    } catch {
      // A rate or position the browser refuses changes nothing else.
    }
  }

  /** The picture for the system's controls; metadata is set only for an element with a title. */
  setArtwork(title: string, url: string): void {
    const media = session();
    if (!media || !title || typeof MediaMetadata !== 'function') return;
    media.metadata = new MediaMetadata({ title, artwork: [{ src: url, type: 'image/jpeg' }] });
  }

  clear(): void {
    const media = session();
    if (!media) return;
    media.playbackState = 'none';
    media.metadata = null;
    media.setPositionState?.();
    this.lastPositionAt = -Infinity;
  }
}
