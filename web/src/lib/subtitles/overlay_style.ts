// Inline styles of the page's own subtitle overlay, from the subtitle look of the settings. The
// overlay is a size container, so `cqi` is 1 % of the player area's width.
import type { SubtitleLook } from './subtitle_look';

/** Lift of the bottom band over the HUD's bar while the HUD shows and the band sits low. */
const HUD_LIFT = '4.25rem';
const OUTLINE =
  'paint-order: stroke fill; -webkit-text-stroke: clamp(1px, 0.05em, 3px) #000000; ' +
  'text-shadow: 0 1px 2px rgba(0,0,0,0.95), 0 2px 6px rgba(0,0,0,0.85), -1px -1px 0 #000, 1px -1px 0 #000, -1px 1px 0 #000, 1px 1px 0 #000;';
const SHADOW = 'box-shadow: 0 1px 2px 0 rgba(0, 0, 0, 0.05)';
const BLUR = 'backdrop-filter: blur(4px); -webkit-backdrop-filter: blur(4px)';

export const OVERLAY_STYLE =
  'position: absolute; inset: 0; z-index: 20; pointer-events: none; overflow: hidden; user-select: none; ' +
  '-webkit-user-select: none; container-type: inline-size';

/** The band of the merged auto cue: on the bottom up to `subPos` 50, hanging from the top above. */
export function autoBandStyle(look: SubtitleLook, hudVisible: boolean): string {
  const common = 'position: absolute; left: 0; right: 0; display: flex; flex-direction: column; align-items: center; text-align: center; gap: 0.375rem';
  if (look.subPos <= 50) {
    const lift = hudVisible && look.subPos < 14 ? HUD_LIFT : '0px';
    const bottom = `clamp(3%, calc(${look.subPos}% + ${lift}), 85%)`;
    return `${common}; bottom: ${bottom}; max-height: calc(96% - ${bottom}); justify-content: flex-end`;
  }
  const top = `clamp(4%, ${100 - look.subPos}%, 48%)`;
  return `${common}; top: ${top}; max-height: calc(96% - ${top}); justify-content: flex-start`;
}

/** The box of the merged auto cue. */
export function autoCueBoxStyle(look: SubtitleLook): string {
  const common = 'display: inline-block; max-width: min(92%, 1100px); overflow: hidden';
  if (look.subBg > 0) {
    return `${common}; background-color: rgba(0, 0, 0, ${look.subBg / 100}); border-radius: 0.75rem; ${SHADOW}; ${BLUR}`;
  }
  return `${common}; background-color: transparent; padding: 0 0.25rem; box-shadow: none; backdrop-filter: none`;
}

/** The outer box of a positioned cue: the cue's own placement plus the limits. */
export function positionedCueStyle(placement: Record<string, string>): string {
  const own = Object.entries(placement)
    .filter(([property, value]) => /^[a-z-]+$/.test(property) && !/[;{}]/.test(value))
    .map(([property, value]) => `${property}: ${value}`);
  return [...own, 'max-width: 92%', 'max-height: 92%', 'text-align: center', 'transition: all 150ms ease'].join('; ');
}

/** The inner box of a positioned cue: its background is at most 70 % dark. */
export function positionedCueBoxStyle(look: SubtitleLook): string {
  if (look.subBg > 0) {
    const alpha = Math.min(look.subBg / 100, 0.7);
    return `display: inline-block; background-color: rgba(0, 0, 0, ${alpha}); padding: 0.125rem 0.5rem; border-radius: 0.5rem; ${SHADOW}; ${BLUR}`;
  }
  return 'display: inline-block; background-color: transparent; padding: 0';
}

/** The cue text of either kind. */
export function cueTextStyle(look: SubtitleLook): string {
  const parts = [
    'font-weight: 600',
    'line-height: 1.625',
    'white-space: pre-line',
    'overflow-wrap: break-word',
    'text-wrap: balance',
    `font-size: clamp(13px, calc(${look.subSz / 100} * clamp(14px, 0.75rem + 1.25cqi, 34px)), 68px)`,
    `color: ${look.subColor || '#ffffff'}`
  ];
  if (look.subFont !== '') parts.push(`font-family: ${look.subFont}`);
  return `${parts.join('; ')}; ${look.subOutline ? OUTLINE : ''}`;
}
