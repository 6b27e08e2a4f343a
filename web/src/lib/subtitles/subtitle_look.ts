// The subtitle look of the settings: what both the real subtitles and the settings preview draw with.

export interface SubtitleLook {
  subSz: number;
  subBg: number;
  subPos: number;
  subFont: string;
  subOutline: boolean;
  subColor: string;
}

/** The look fields of a store-like object (read inside a view, this subscribes to each of them). */
export function subtitleLookOf(state: SubtitleLook): SubtitleLook {
  const { subSz, subBg, subPos, subFont, subOutline, subColor } = state;
  return { subSz, subBg, subPos, subFont, subOutline, subColor };
}
