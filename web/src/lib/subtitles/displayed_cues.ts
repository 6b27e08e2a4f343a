// Which cues the page's own renderer shows at a media time: positioned cues one by one, and the
// auto cues merged into one, each distinct text once, below them.
import type { SubtitleCue } from './vtt_cues';

export const MERGED_AUTO_CUE_ID = 'auto_merged';

/** The cues to show at `time` (already shifted by the offset), in cue order; the merged auto cue last. */
export function selectDisplayedCues(cues: readonly SubtitleCue[], time: number): SubtitleCue[] {
  const shown: SubtitleCue[] = [];
  const autoTexts: string[] = [];
  let firstAuto: SubtitleCue | null = null;
  for (const cue of cues) {
    if (!(cue.startSec <= time && time <= cue.endSec)) continue;
    if (!cue.isAuto) {
      shown.push(cue);
      continue;
    }
    const text = cue.textHtml.trim();
    firstAuto ??= cue;
    if (text !== '' && !autoTexts.includes(text)) autoTexts.push(text);
  }
  if (firstAuto && autoTexts.length > 0) {
    shown.push({
      id: MERGED_AUTO_CUE_ID,
      startSec: firstAuto.startSec,
      endSec: firstAuto.endSec,
      isAuto: true,
      textHtml: autoTexts.join('<br>'),
      style: {}
    });
  }
  return shown;
}
