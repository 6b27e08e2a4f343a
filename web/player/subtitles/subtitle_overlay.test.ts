// @vitest-environment jsdom
// The overlay's choices: which cue shows when (with a delay), roll-up captions growing word by
// word, tags kept and everything else as text, and the size of picture cues.
import { describe, expect, it } from 'vitest';
import { computeSubtitleBottomPadding, pictureCueScale, SubtitleOverlay } from './subtitle_overlay';
import type { SubtitleCue } from './subtitle_cue';

function overlayAt(time: { t: number }) {
  const element = document.createElement('div');
  document.body.appendChild(element);
  const overlay = new SubtitleOverlay(element, () => time.t);
  overlay.layout(960, 540, 1);
  return { element, overlay };
}

describe('SubtitleOverlay', () => {
  it('shows a cue over its window shifted by the delay', () => {
    const time = { t: 0 };
    const { element, overlay } = overlayAt(time);
    overlay.setDelay(2);
    overlay.setCues([{ start: 10, end: 12, text: 'Hello' }, { start: 30, end: 31, text: 'Later' }]);
    const shownAt = (t: number) => {
      time.t = t;
      overlay.update();
      return element.textContent;
    };
    expect([shownAt(11.85), shownAt(11.95), shownAt(14.15), shownAt(14.25), shownAt(14.35)]).toEqual(['', 'Hello', 'Hello', 'Hello', '']);
  });

  it('grows roll-up captions word by word and keeps only the allowed tags', () => {
    const time = { t: 1 };
    const { element, overlay } = overlayAt(time);
    const cues: SubtitleCue[] = [
      { start: 1, end: 2, text: 'The quick' },
      { start: 2, end: 3, text: 'The quick <i>brown</i> <script>x</script>' },
    ];
    overlay.setCues(cues);
    time.t = 2.6;
    overlay.update();
    const spans = [...element.querySelectorAll('span')].map((s) => [s.className, s.textContent]);
    expect(spans).toEqual([
      ['vexi-subtitle-static', 'The'], ['vexi-subtitle-static', 'quick'], ['vexi-subtitle-new', 'brown'],
      ['vexi-subtitle-new', '<script>x</script>'],
    ]);
    expect(element.querySelector('i')?.textContent).toBe('brown');
    expect(element.querySelector('script')).toBeNull();
    expect(element.querySelector('.vexi-subtitle-line')?.getAttribute('part')).toBe('subtitle');
  });

  it('replaces a cue with the same start and drops cues long past when one cue is added', () => {
    const time = { t: 20 };
    const { overlay } = overlayAt(time);
    overlay.setCues([{ start: 1, end: 2, text: 'old' }, { start: 19.5, end: 21, text: 'first' }]);
    overlay.setCues([{ start: 19.505, end: 21, text: 'second' }]);
    expect(overlay.textCues()).toEqual([{ start: 19.505, end: 21, text: 'second' }]);
  });

  it.each([
    // A PGS picture 800 wide on a 960 x 540 display: max(0.5, 0.768) x 0.85.
    [960, 540, 1, 800 * 0.768 * 0.85],
    [1920, 1080, 1, 800 * 0.85],
    [1920, 1080, 1.5, 800 * 1.5 * 0.85],
    [400, 225, 1, 800 * 0.5 * 0.85],
  ])('draws an 800-pixel picture on %ix%i (multiplier %s) at %f pixels', (w, h, m, expected) => {
    expect(800 * pictureCueScale(w, h, m)).toBeCloseTo(expected, 6);
  });

  it.each([[0, 24], [200, 24], [500, 40], [2000, 80]])('pads %i-pixel pictures by %i pixels', (height, padding) => {
    expect(computeSubtitleBottomPadding(height)).toBe(padding);
  });
});
