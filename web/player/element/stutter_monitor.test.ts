import { describe, expect, it } from 'vitest';
import { AdvanceSampler, StutterMonitor } from './stutter_monitor';

describe('StutterMonitor', () => {
  it.each([
    ['two short seconds in a row judder', [30, 10, 10], [false, false, true]],
    ['one short second does not', [30, 10, 30, 10], [false, false, false, false]],
    ['a good second ends the judder', [30, 10, 10, 30], [false, false, true, false]],
  ])('%s', (_name, perSecond, expected) => {
    const monitor = new StutterMonitor();
    let presented = 0;
    monitor.sample(0, presented, 30, false);
    const seen = perSecond.map((frames, i) => {
      presented += frames;
      monitor.sample((i + 1) * 1000, presented, 30, false);
      return monitor.juddering;
    });
    expect(seen).toEqual(expected);
  });

  it('gives no verdict for 2.5 s after a rate change', () => {
    const monitor = new StutterMonitor();
    monitor.sample(0, 0, 30, false);
    monitor.afterRateChange(0);
    for (let s = 1; s <= 2; s++) monitor.sample(s * 1000, s, 30, false);
    expect(monitor.juddering).toBe(false);
  });
});

describe('AdvanceSampler', () => {
  it('counts 8 or more frames a second with the time moving as advancing', () => {
    const sampler = new AdvanceSampler();
    sampler.sample(1000, 0, 0, false);
    expect(sampler.sample(1600, 6, 0.6, false)).toBe(true);
    expect(sampler.sample(2200, 8, 1.2, false)).toBe(false);
    expect(sampler.sample(2800, 8, 1.2, true)).toBe(true);
  });
});
