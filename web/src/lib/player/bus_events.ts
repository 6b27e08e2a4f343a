// The names of the page's in-page event bus (window CustomEvents), in one table, and the one way
// of sending them: the keyboard shortcuts, the settings dialog and the HUD send, the player's
// transport, the on-screen display and the subtitle renderer listen.

export const BUS_EVENTS = {
  togglePlayback: 'tavelo-toggle-playback',
  seekRelative: 'tavelo-seek-relative',
  seekPercent: 'tavelo-seek-percent',
  volumeAdjust: 'tavelo-volume-adjust',
  toggleMute: 'tavelo-toggle-mute',
  toggleFullscreen: 'tavelo-toggle-fullscreen',
  togglePip: 'tavelo-toggle-pip',
  nextMedia: 'tavelo-next-media',
  prevMedia: 'tavelo-prev-media',
  reloadSubtitles: 'tavelo-reload-subtitles',
  showOsd: 'show-osd',
  performSeek: 'perform-seek',
  volumeSet: 'tavelo-volume-set',
  showHud: 'tavelo-show-hud',
  hideHud: 'tavelo-hide-hud',
  handleBack: 'tavelo-handle-back',
  exitPlayer: 'tavelo-exit-player'
} as const;

/** Sends one bus event (with `detail` when given). */
export function sendBusEvent(name: string, detail?: unknown): void {
  window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }));
}
