// The keys the element answers while it has focus. A key the page already
// handled (its default prevented) is left alone, so one press never acts twice.
export interface ShortcutHost {
  hasController(): boolean;
  audioMode(): boolean;
  togglePlay(): void;
  volume: number;
  muted: boolean;
  audible(): boolean;
  toggleLoop(): void;
  toggleFullscreen(): void;
  togglePiP(): void;
  playbackRate: number;
  seekTo(seconds: number): void;
  duration(): number;
  /** The arrow keys seek (the `fastseek` attribute). */
  fastSeekKeys(): boolean;
  /** Seeks `seconds` from the current time, within the medium. */
  seekBy(seconds: number): void;
  /** Pauses and steps one frame forward (1) or back (-1). */
  stepFrame(direction: 1 | -1): void;
  snapshot(): void;
  nextFitMode(): void;
  nextAudioTrack(): void;
  nextSubtitleTrack(): void;
  /** Moves the subtitles by `seconds`; false when no subtitle track of a file is shown. */
  shiftSubtitles(seconds: number): boolean;
  pipActive(): boolean;
  rotate(): void;
  /** HDR can be switched: a Chromium-based browser, the canvas renderer and an HDR source. */
  hdrAvailable(): boolean;
  toggleHdr(): void;
  toggleStableVolume(): void;
  toggleCropBars(): void;
  toggleAmbientMode(): void;
  toggleStats(): void;
  toggleShortcuts(): void;
  /** The timeline panel on or off (only for a medium with a picture). */
  toggleTimeline(): void;
  /** Closes the timeline panel; false when it was not open. */
  closeTimeline(): boolean;
}

/** The keys as the shortcuts panel lists them. */
export const SHORTCUT_LIST: ReadonlyArray<readonly [keys: string, label: string]> = [
  ['Space / K', 'Play / pause'],
  ['← / →', '10 s back / forward (with fast-seek keys)'],
  ['Ctrl + ← / →', 'One frame back / forward (with fast-seek keys)'],
  ['↑ / ↓', 'Volume up / down'],
  ['M', 'Mute / unmute'],
  ['S', 'Snapshot'],
  ['L', 'Loop'],
  ['F', 'Full screen'],
  ['P', 'Picture-in-picture'],
  ['+ / -', 'Faster / slower'],
  ['0 / Home', 'Go to the start'],
  ['1 – 9', 'Go to 10 % – 90 %'],
  ['End', 'Go to the end'],
  ['V', 'Next subtitle track'],
  ['Z / X', 'Subtitles 0.1 s earlier / later'],
  ['B', 'Next audio track'],
  ['A', 'Next fit mode'],
  ['R', 'Rotate 90°'],
  ['H', 'HDR on / off'],
  ['U', 'Stable volume on / off'],
  ['C', 'Crop black bars on / off'],
  ['G', 'Ambient mode on / off'],
  ['I', 'Stats for nerds'],
  ['T', 'Timeline'],
  ['?', 'Keyboard shortcuts'],
];

export const SPEED_STEPS = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2];
const AUDIO_MODE_IGNORED = new Set(['a', 'p', 'r', 'g', 's', 't', 'v']);

/** The next or previous speed step, counted from the first step at or above the rate. */
export function stepSpeed(rate: number, direction: 1 | -1): number {
  let index = SPEED_STEPS.findIndex((step) => step >= rate - 1e-9);
  if (index < 0) index = SPEED_STEPS.indexOf(1);
  return SPEED_STEPS[Math.min(SPEED_STEPS.length - 1, Math.max(0, index + direction))];
}

function isTyping(event: KeyboardEvent): boolean {
  const target = (event.composedPath?.()[0] ?? event.target) as HTMLElement | null;
  if (!target || typeof target.tagName !== 'string') return false;
  return target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable === true;
}

/** Acts on one keydown; true when the key was handled (its default is then prevented). */
export function handleShortcut(event: KeyboardEvent, host: ShortcutHost): boolean {
  if (event.defaultPrevented || !host.hasController() || isTyping(event)) return false;
  // Keys are matched with their modifiers: only the arrows step frames with Ctrl or Meta.
  const frameStep = (event.ctrlKey || event.metaKey) && (event.key === 'ArrowLeft' || event.key === 'ArrowRight');
  if (event.altKey || ((event.ctrlKey || event.metaKey) && !frameStep)) return false;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (host.audioMode() && AUDIO_MODE_IGNORED.has(key)) return false;
  switch (key) {
    case ' ':
    case 'k': host.togglePlay(); break;
    case 'ArrowLeft':
    case 'ArrowRight': {
      if (!host.fastSeekKeys()) return false;
      const direction = key === 'ArrowRight' ? 1 : -1;
      if (frameStep) host.stepFrame(direction);
      else host.seekBy(10 * direction);
      break;
    }
    case 'ArrowUp':
    case 'ArrowDown':
      if (!host.audible()) return false;
      host.volume = Math.min(2, Math.max(0, Math.round((host.volume + (key === 'ArrowUp' ? 0.1 : -0.1)) * 10) / 10));
      break;
    case 'm': host.muted = !host.muted; break;
    case 'l': host.toggleLoop(); break;
    case 'f': host.toggleFullscreen(); break;
    case 'p': host.togglePiP(); break;
    case '+':
    case '=': host.playbackRate = stepSpeed(host.playbackRate, 1); break;
    case '-': host.playbackRate = stepSpeed(host.playbackRate, -1); break;
    case '0':
    case 'Home': host.seekTo(0); break;
    case 'End': host.seekTo(host.duration()); break;
    case 's': host.snapshot(); break;
    case 'a': host.nextFitMode(); break;
    case 'b': host.nextAudioTrack(); break;
    case 'v': host.nextSubtitleTrack(); break;
    case 'z':
    case 'x':
      if (!host.shiftSubtitles(key === 'z' ? -0.1 : 0.1)) return false;
      break;
    case 'r':
      if (host.pipActive()) return false;
      host.rotate();
      break;
    case 'h':
      if (!host.hdrAvailable()) return false;
      host.toggleHdr();
      break;
    case 'u': host.toggleStableVolume(); break;
    case 'c': host.toggleCropBars(); break;
    case 'g': host.toggleAmbientMode(); break;
    case 'i': host.toggleStats(); break;
    case '?': host.toggleShortcuts(); break;
    case 't': host.toggleTimeline(); break;
    case 'Escape':
      if (!host.closeTimeline()) return false;
      break;
    default:
      if (/^[1-9]$/.test(key)) {
        host.seekTo((Number(key) / 10) * host.duration());
        break;
      }
      return false;
  }
  event.preventDefault();
  return true;
}
