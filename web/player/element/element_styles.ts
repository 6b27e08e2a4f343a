// The element's shadow style sheet. Without `controls` the element is a
// display-only surface: the pointer passes through it to what lies beneath.
export const FONT_FAMILY = 'Inter';

export const ELEMENT_CSS = `
:host { display: block; position: relative; width: 100%; height: 100%; background: #000; overflow: hidden;
  container-type: size; contain: layout style paint; font-family: ${FONT_FAMILY}, system-ui, sans-serif; color: #fff; }
:host(.vexi-audio-strip) { display: none !important; }
:host(.vexi-no-controls), :host(.vexi-no-controls) * { pointer-events: none !important; }
:host(.vexi-no-controls) .captions .vexi-subtitle-block, :host(.vexi-no-controls) .captions .vexi-subtitle-block *,
:host(.vexi-no-controls) .transcript-panel, :host(.vexi-no-controls) .transcript-panel *,
:host(.vexi-no-controls) .timeline-panel, :host(.vexi-no-controls) .timeline-panel * { pointer-events: auto !important; }
:host(.vexi-pseudo-fullscreen) { position: fixed !important; inset: 0 !important; width: 100vw !important; height: 100vh !important; z-index: 2147483647; }
canvas { display: block; width: 100%; height: 100%; }
video, .poster, .cover { position: absolute; inset: 0; width: 100%; height: 100%; object-fit: contain; }
[hidden] { display: none !important; }
.captions { padding-left: 5%; padding-right: 5%; text-align: center; }
.captions .vexi-subtitle-block { pointer-events: auto; cursor: grab; touch-action: none; user-select: none; }
.captions .vexi-subtitle-line { display: block; color: var(--vexi-sub-color, #fff); text-shadow: var(--vexi-sub-edge, none);
  font-size: calc(clamp(20px, calc(var(--vexi-player-width, 800) * 0.032px), 40px) * var(--vexi-sub-size-mult, 1));
  font-weight: 500; line-height: 1.35; letter-spacing: 0.01em; white-space: pre-wrap; overflow-wrap: anywhere; text-align: center; }
.captions.vexi-subtitle-format-vtt .vexi-subtitle-line { width: fit-content; max-width: 100%; text-align: left; padding: 0 0.3em;
  border-radius: 4px; background: rgba(var(--vexi-sub-bg-rgb, 8, 8, 8), var(--vexi-sub-bg-alpha, 0.75)); }
.caption-hint { position: absolute; left: 50%; top: 16px; transform: translateX(-50%); padding: 6px 12px; border-radius: 6px;
  background: rgba(0,0,0,.72); font-size: 13px; font-weight: 500; white-space: nowrap; opacity: 0; transition: opacity 600ms ease-out; }
.caption-hint.visible { opacity: 1; transition-duration: 150ms; }
.captions .vexi-subtitle-new { animation: vexi-word-in 320ms ease-out both; }
@keyframes vexi-word-in { from { opacity: 0; } }
.captions .vexi-subtitle-advance { animation: vexi-glide-up 300ms ease-out; }
@keyframes vexi-glide-up { from { transform: translateY(var(--vexi-sub-adv, 0)); } }
.spinner { position: absolute; inset: 0; display: grid; place-items: center; }
.spinner::after { content: ''; width: 48px; height: 48px; border-radius: 50%; border: 4px solid rgba(255,255,255,.25);
  border-top-color: #fff; animation: vexi-spin 0.9s linear infinite; }
@keyframes vexi-spin { to { transform: rotate(360deg); } }
:host(.vexi-no-controls) .spinner, :host(.vexi-no-controls) .empty, :host(.vexi-no-controls) .center-button { display: none !important; }
.empty { position: absolute; inset: 0; display: grid; place-content: center; text-align: center; gap: 6px; }
.notice { position: absolute; left: 50%; top: 16px; transform: translateX(-50%); width: max-content; max-width: calc(100% - 32px);
  padding: 6px 14px; border-radius: 6px; background: rgba(0,0,0,.72); font-size: 14px; text-align: center; pointer-events: none; }
.notice[hidden] { display: none; }
.error { position: absolute; inset: 0; background: #000; display: flex; flex-direction: column; align-items: center;
  justify-content: center; gap: 12px; padding: 24px; text-align: center; }
.error .icon { width: 56px; height: 56px; opacity: 0.85; }
.error .title { font-size: 20px; font-weight: 600; }
.error .message { font-size: 14px; font-weight: 400; max-width: 36em; opacity: 0.85; }
.error .buttons { display: flex; gap: 10px; }
.error button { font: inherit; font-size: 14px; font-weight: 500; color: #fff; background: rgba(255,255,255,.14);
  border: 1px solid rgba(255,255,255,.25); border-radius: 6px; padding: 6px 14px; }
.pip-placeholder { position: absolute; inset: 0; display: grid; place-content: center; gap: 10px; background: #000; text-align: center; }
.stats-panel, .shortcuts-panel { position: absolute; max-height: calc(100% - 24px); overflow: hidden; padding: 10px 14px;
  background: rgba(0,0,0,.78); border-radius: 8px; font-size: 12px; line-height: 1.45; }
/* Two columns of rows where the element is wide enough, so the whole list fits a short picture
   (the panel cannot be scrolled: the display-only element takes no pointer input). */
.stats-panel { top: 12px; left: 12px; width: min(640px, calc(100% - 24px)); box-sizing: border-box; }
.stats-rows { columns: 2 19em; column-gap: 20px; }
.shortcuts-panel { top: 50%; left: 50%; transform: translate(-50%, -50%); }
.panel-title { font-size: 13px; font-weight: 600; margin-bottom: 6px; }
.stats-row { display: grid; grid-template-columns: 10.5em 1fr; gap: 6px; break-inside: avoid; }
.stats-row .label { opacity: 0.7; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.stats-row .value { font-variant-numeric: tabular-nums; overflow-wrap: anywhere; }
.disk { margin-top: 8px; }
.disk-head { display: flex; justify-content: space-between; opacity: 0.85; }
.disk svg { display: block; width: 100%; height: 32px; margin-top: 4px; }
.disk path { fill: rgba(86,166,255,.35); stroke: #56a6ff; stroke-width: 1; vector-effect: non-scaling-stroke; }
.transcript-panel { position: absolute; top: 12px; right: 12px; bottom: 12px; width: min(420px, calc(100% - 24px)); box-sizing: border-box;
  display: flex; flex-direction: column; gap: 8px; padding: 10px 12px; background: rgba(0,0,0,.85); border-radius: 8px; font-size: 13px; }
.transcript-head { display: flex; justify-content: space-between; align-items: center; }
.transcript-close { font: inherit; font-size: 18px; line-height: 1; color: #fff; background: none; border: 0; padding: 2px 6px; cursor: pointer; }
.transcript-search { font: inherit; color: #fff; background: rgba(255,255,255,.1); border: 1px solid rgba(255,255,255,.25);
  border-radius: 6px; padding: 6px 8px; }
.transcript-count { opacity: 0.7; font-size: 12px; }
.transcript-list { position: relative; flex: 1; overflow-y: auto; }
.transcript-row { display: grid; grid-template-columns: 4.5em 1fr; gap: 8px; padding: 4px 6px; border-radius: 4px; cursor: pointer; }
.transcript-row:hover { background: rgba(255,255,255,.08); }
.transcript-row.active { background: rgba(86,166,255,.22); }
.transcript-time { opacity: 0.7; font-variant-numeric: tabular-nums; }
.transcript-text { white-space: pre-wrap; overflow-wrap: anywhere; }
.transcript-text mark { background: #ffd54a; color: #000; border-radius: 2px; }
.transcript-note { opacity: 0.7; padding: 6px; }
.timeline-panel { position: absolute; left: 12px; right: 12px; bottom: 12px; box-sizing: border-box; padding: 8px 12px 10px;
  background: rgba(0,0,0,.82); border-radius: 8px; font-size: 12px; }
.timeline-head { display: flex; justify-content: space-between; align-items: center; }
.timeline-close { font: inherit; font-size: 18px; line-height: 1; color: #fff; background: none; border: 0; padding: 2px 6px; cursor: pointer; }
.timeline-note { opacity: 0.75; padding: 10px 2px; }
.timeline-strip { display: flex; gap: 6px; overflow-x: auto; padding-bottom: 4px; scrollbar-width: thin; }
/* One row height for every picture shape: a portrait (or turned) picture is narrower, not taller. */
.timeline-thumb { flex: 0 0 auto; display: flex; flex-direction: column; align-items: center; gap: 3px; padding: 3px;
  font: inherit; color: #fff; background: none; border: 2px solid transparent; border-radius: 6px; cursor: pointer; }
.timeline-thumb canvas { height: clamp(48px, 16cqh, 90px); width: auto; max-width: 160px; object-fit: contain;
  background: #1b1d24; border-radius: 3px; }
/* A still placeholder: an animated one would repaint the panel on every frame, over the picture. */
.timeline-thumb.pending canvas { opacity: 0.5; }
.timeline-thumb:hover { background: rgba(255,255,255,.08); }
.timeline-thumb.active { border-color: #56a6ff; }
.timeline-time { font-variant-numeric: tabular-nums; opacity: 0.85; text-align: center; }
.shortcuts-list { display: grid; grid-template-columns: auto auto; gap: 4px 18px; }
.shortcuts-list kbd { font: inherit; font-weight: 600; white-space: nowrap; }
`;

/** The stacked-cards icon with its warning mark. */
export const ERROR_ICON = `<svg class="icon" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" aria-hidden="true">
<rect x="5" y="3" width="14" height="4" rx="1"/><rect x="3" y="8" width="18" height="13" rx="1.5"/>
<path d="M12 11.5v4.5"/><circle cx="12" cy="18.4" r="0.6" fill="currentColor"/></svg>`;
