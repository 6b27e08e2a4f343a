import { describe, expect, it } from 'vitest';
import { byStartThenLayer, type AssEvent } from './ass_event';
import { groupAssEvents } from './ass_grouping';

/** The grouping rule by its plain definition: every record is compared with every group made so far. */
function groupByDefinition(events: AssEvent[]): string[][] {
  const groups: { layer: number; min: number; max: number; y: number | null; karaoke: boolean; cues: AssEvent[] }[] = [];
  const alone: string[][] = [];
  for (const e of [...events].sort(byStartThenLayer)) {
    if (!e.isKaraoke && e.posX === null) {
      alone.push([e.text]);
      continue;
    }
    const group = groups.find((g) => {
      const span = Math.max(g.max, e.endSec) - Math.min(g.min, e.startSec);
      const near = e.posY !== null && g.y !== null ? Math.abs(e.posY - g.y) < 15 : e.isKaraoke && g.karaoke;
      return g.layer === e.layer && e.startSec < g.max && e.endSec > g.min && span <= 12 && near;
    });
    if (!group) groups.push({ layer: e.layer, min: e.startSec, max: e.endSec, y: e.posY, karaoke: e.isKaraoke, cues: [e] });
    else {
      group.cues.push(e);
      group.min = Math.min(group.min, e.startSec);
      group.max = Math.max(group.max, e.endSec);
      group.y ??= e.posY;
      group.karaoke ||= e.isKaraoke;
    }
  }
  return [...alone, ...groups.map((g) => g.cues.map((c) => c.text))];
}

/** A small deterministic generator, so that a failure can be replayed. */
function randomEvents(seed: number, count: number): AssEvent[] {
  let state = seed;
  const next = () => ((state = (state * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  return Array.from({ length: count }, (_, i) => {
    const startSec = Math.floor(next() * 6000) / 100;
    const endSec = startSec + Math.floor(next() * 1400) / 100;
    const positioned = next() < 0.7;
    return {
      start: '', end: '', startSec, endSec, layer: Math.floor(next() * 3), settings: '', text: `t${i}`, styleName: 'Default',
      isKaraoke: next() < 0.3, isSpecial: true,
      posX: positioned ? Math.floor(next() * 1000) : null, posY: positioned ? Math.floor(next() * 120) : null
    };
  });
}

describe('groupAssEvents', () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])('groups as the plain definition does (seed %i)', (seed) => {
    const events = randomEvents(seed, 600);
    const byText = new Map(events.map((e) => [e.text, e]));
    // A merged sign holds its fragments' texts; karaoke groups and single records stay records.
    const expected = groupByDefinition(events).flatMap((texts) =>
      texts.length === 1 || texts.some((t) => byText.get(t)!.isKaraoke) ? texts.map((t) => [t]) : [texts.sort()]);
    const ours = groupAssEvents(events).map((e) => e.text.split(' ').sort());
    expect(expected.some((texts) => texts.length > 2)).toBe(true);
    expect(ours.sort()).toEqual(expected.sort());
  });
});
