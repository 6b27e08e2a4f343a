// Styles of the settings dialog's sample subtitle line: the same settings as the real subtitles,
// scaled to the small preview frame (a size container, so `cqw` is 1 % of its width).

import type { SubtitleLook } from '$lib/subtitles/subtitle_look';

export interface PreviewPlacement {
  /** The frame edge the line's box is measured from. */
  edge: 'bottom' | 'top';
  /** Distance of the box from that edge in percent of the frame's height. */
  offsetPct: number;
  /** Largest height of the box in percent of the frame's height. */
  maxHeightPct: number;
}

const clamp = (low: number, value: number, high: number) => Math.min(high, Math.max(low, value));

/** Up to 50 the box stands on the bottom at `subPos` %, above 50 it hangs from the top. */
export function previewPlacement(subPos: number): PreviewPlacement {
  if (subPos <= 50) {
    const offsetPct = clamp(4, subPos, 85);
    return { edge: 'bottom', offsetPct, maxHeightPct: 96 - offsetPct };
  }
  const offsetPct = clamp(4, 100 - subPos, 48);
  return { edge: 'top', offsetPct, maxHeightPct: 96 - offsetPct };
}

/** Inline style of the box that holds the sample line. */
export function previewBoxStyle(look: SubtitleLook): string {
  const { edge, offsetPct, maxHeightPct } = previewPlacement(look.subPos);
  return [
    `${edge}: ${offsetPct}%`,
    `max-height: ${maxHeightPct}%`,
    `justify-content: ${edge === 'bottom' ? 'flex-end' : 'flex-start'}`
  ].join('; ');
}

/** Inline style of the sample line's text block. */
export function previewTextStyle(look: SubtitleLook): string {
  const parts = [
    `font-size: clamp(10px, ${(look.subSz / 100) * 1.3}cqw, 24px)`,
    `color: ${look.subColor || '#ffffff'}`,
    `font-family: ${look.subFont || 'inherit'}`
  ];
  if (look.subBg > 0) {
    parts.push(`background-color: rgba(0, 0, 0, ${look.subBg / 100})`, 'padding: 0.3cqw 0.8cqw', 'border-radius: 0.375rem');
  } else {
    parts.push('background-color: transparent', 'padding: 0', 'box-shadow: none', 'backdrop-filter: none');
  }
  if (look.subOutline) {
    parts.push('paint-order: stroke fill', '-webkit-text-stroke: 1px #000000', 'text-shadow: 0 1px 3px rgba(0, 0, 0, 0.9)');
  } else {
    parts.push('text-shadow: none');
  }
  return parts.join('; ');
}
