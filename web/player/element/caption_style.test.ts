import { describe, expect, it } from 'vitest';
import { captionProperties, colorLuma, DEFAULT_CAPTION_STYLE, parseCaptionStyle } from './caption_style';

describe('stored caption style', () => {
  it.each([
    ['nothing stored', null, {}],
    ['not JSON', '{oops', {}],
    ['not an object', '42', {}],
    ['valid values', '{"sizeMult":1.5,"color":"#ffcc00","bgAlpha":0.4,"edge":"outline","posX":-20,"posY":35.5}',
      { sizeMult: 1.5, color: '#ffcc00', bgAlpha: 0.4, edge: 'outline', posX: -20, posY: 35.5 }],
    ['size of 0 and negative', '{"sizeMult":0}', {}],
    ['size as text', '{"sizeMult":"2"}', {}],
    ['empty colour', '{"color":"  "}', {}],
    ['opacity held within 0-1', '{"bgAlpha":3}', { bgAlpha: 1 }],
    ['negative opacity', '{"bgAlpha":-1}', { bgAlpha: 0 }],
    ['unknown edge', '{"edge":"glow"}', {}],
    ['edge "none"', '{"edge":"none"}', { edge: 'none' }],
    ['positions held within -100..100', '{"posX":250,"posY":-400}', { posX: 100, posY: -100 }],
    ['position as null', '{"posX":null,"posY":"5"}', {}],
  ])('%s', (_name, text, changed) => {
    expect(parseCaptionStyle(text)).toEqual({ ...DEFAULT_CAPTION_STYLE, ...changed });
  });

  it.each([
    ['#FFFFFF', 1], ['#000', 0], ['#808080', 0.502], ['yellow', null], ['#12345', null],
  ])('luma of %s', (color, luma) => {
    const value = colorLuma(color);
    if (luma === null) expect(value).toBeNull();
    else expect(value).toBeCloseTo(luma, 3);
  });

  it.each([
    ['#FFFFFF', '8, 8, 8'], ['#000000', '245, 245, 245'], ['#0000ff', '245, 245, 245'], ['#ffff00', '8, 8, 8'], ['red', '8, 8, 8'],
  ])('backdrop behind %s is %s', (color, rgb) => {
    expect(captionProperties({ ...DEFAULT_CAPTION_STYLE, color })['--vexi-sub-bg-rgb']).toBe(rgb);
  });

  it('writes every custom property', () => {
    const props = captionProperties({ ...DEFAULT_CAPTION_STYLE, sizeMult: 1.25, bgAlpha: 0.5, edge: 'none' });
    expect(props).toMatchObject({ '--vexi-sub-size-mult': '1.25', '--vexi-sub-color': '#FFFFFF', '--vexi-sub-bg-alpha': '0.5', '--vexi-sub-edge': 'none' });
  });
});
