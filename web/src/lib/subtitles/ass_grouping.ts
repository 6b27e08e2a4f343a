/**
 * Karaoke and sign grouping: \pos fragments of one sign (same layer, overlapping, close
 * in y) become one cue; karaoke syllables are kept as they are.
 */

import { byStartThenLayer, type AssEvent } from './ass_event';
import { formatVttTime } from './vtt_time';

const MAX_GROUP_SPAN_SEC = 12;
const MAX_Y_DISTANCE = 15;

interface EventGroup {
  layer: number;
  minStartSec: number;
  maxEndSec: number;
  posY: number | null;
  hasKaraoke: boolean;
  cues: AssEvent[];
}

function fits(group: EventGroup, event: AssEvent): boolean {
  if (event.layer !== group.layer) return false;
  if (!(event.startSec < group.maxEndSec && event.endSec > group.minStartSec)) return false;
  const span = Math.max(group.maxEndSec, event.endSec) - Math.min(group.minStartSec, event.startSec);
  if (span > MAX_GROUP_SPAN_SEC) return false;
  if (event.posY !== null && group.posY !== null) return Math.abs(event.posY - group.posY) < MAX_Y_DISTANCE;
  return event.isKaraoke && group.hasKaraoke;
}

function join(group: EventGroup, event: AssEvent): void {
  group.cues.push(event);
  group.minStartSec = Math.min(group.minStartSec, event.startSec);
  group.maxEndSec = Math.max(group.maxEndSec, event.endSec);
  if (group.posY === null) group.posY = event.posY;
  if (event.isKaraoke) group.hasKaraoke = true;
}

function mergeSign(group: EventGroup): AssEvent | null {
  const ordered = [...group.cues].sort((a, b) => (a.posX ?? 0) - (b.posX ?? 0));
  const texts: string[] = [];
  for (const cue of ordered) {
    const text = cue.text.trim();
    if (!texts.includes(text)) texts.push(text);
  }
  const text = texts.join(' ').replace(/\s+/g, ' ').trim();
  if (text === '') return null;
  return {
    ...ordered[0],
    start: formatVttTime(group.minStartSec),
    end: formatVttTime(group.maxEndSec),
    startSec: group.minStartSec,
    endSec: group.maxEndSec,
    text,
    isSpecial: true
  };
}

/** Groups the events and returns the output list (not yet sorted). */
export function groupAssEvents(events: AssEvent[]): AssEvent[] {
  const output: AssEvent[] = [];
  const groups: EventGroup[] = [];
  // Groups that a record can still overlap. Records come in start order, so a group that ends
  // at or before a record's start can never be joined again; dropping it changes no result.
  let open: EventGroup[] = [];
  for (const event of [...events].sort(byStartThenLayer)) {
    if (!event.isKaraoke && event.posX === null) {
      output.push(event);
      continue;
    }
    open = open.filter((g) => g.maxEndSec > event.startSec);
    const group = open.find((g) => fits(g, event));
    if (group) join(group, event);
    else {
      const created: EventGroup = {
        layer: event.layer,
        minStartSec: event.startSec,
        maxEndSec: event.endSec,
        posY: event.posY,
        hasKaraoke: event.isKaraoke,
        cues: [event]
      };
      groups.push(created);
      open.push(created);
    }
  }
  for (const group of groups) {
    if (group.hasKaraoke || group.cues.length === 1) output.push(...group.cues);
    else {
      const merged = mergeSign(group);
      if (merged) output.push(merged);
    }
  }
  return output;
}
