import { describe, expect, it } from 'vitest';
import { selectDisplayedCues } from './displayed_cues';
import type { SubtitleCue } from './vtt_cues';

const cue = (id: string, startSec: number, endSec: number, textHtml: string, isAuto = true): SubtitleCue => ({
  id, startSec, endSec, isAuto, textHtml, style: isAuto ? {} : { top: '10%' }
});

describe('selectDisplayedCues', () => {
  const cues = [
    cue('dia_1', 10, 12, 'Hello'),
    cue('dia_2', 11, 13, ' Hello '),
    cue('dia_3', 11, 14, 'World'),
    cue('spec_1', 11, 12, 'Sign', false),
    cue('dia_4', 20, 21, '   ')
  ];

  it.each([
    [9.99, []],
    [10, ['auto_merged:Hello']],
    [11.5, ['spec_1:Sign', 'auto_merged:Hello<br>World']],
    [13.5, ['auto_merged:World']],
    [20.5, []]
  ])('at %s s shows %j', (time, shown) => {
    expect(selectDisplayedCues(cues, time).map((c) => `${c.id}:${c.textHtml}`)).toEqual(shown);
  });

  it('an offset of 1.5 s shows a 10-12 s cue while the media time is in 8.5-10.5 s', () => {
    const one = [cue('dia_1', 10, 12, 'x')];
    const at = (mediaTime: number) => selectDisplayedCues(one, mediaTime + 1.5).length;
    expect([8.4, 8.5, 10.5, 10.6].map(at)).toEqual([0, 1, 1, 0]);
  });
});
