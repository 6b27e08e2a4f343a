/**
 * Karaoke and sign grouping: \pos fragments of one sign (same layer, overlapping, close
 * in y) become one cue; karaoke syllables are kept as they are.
 */

import { byStartThenLayer, type AssEvent } from './ass_event';
import { formatVttTime } from './vtt_time';

const MAX_GROUP_SPAN_SEC = 12;
const MAX_Y_DISTANCE = 15;

interface EventGroup {
  /** Creation order: a record joins the first group that fits. */
  order: number;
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

/**
 * True when no record starting at `startSec` or later can join the group: it ends at or
 * before that start, or its span with such a record would pass 12 s (records come in start
 * order, and a group never starts later than a record that may join it).
 */
function closed(group: EventGroup, startSec: number): boolean {
  return (
    !(group.maxEndSec > startSec) ||
    startSec - group.minStartSec > MAX_GROUP_SPAN_SEC ||
    group.maxEndSec - group.minStartSec > MAX_GROUP_SPAN_SEC
  );
}

const band = (posY: number): number => Math.floor(posY / MAX_Y_DISTANCE);

function insertInOrder(list: EventGroup[], group: EventGroup): void {
  let at = list.length;
  while (at > 0 && list[at - 1].order > group.order) at -= 1;
  list.splice(at, 0, group);
}

/** The open groups of one layer, indexed by the rule a record can join them under. */
class LayerGroups {
  /** Groups with a y, by band of 15 script pixels: a record's y can only be near its own band and the two beside it. */
  private readonly bands = new Map<number, EventGroup[]>();
  /** Groups with karaoke, and those of them without a y. */
  private readonly karaoke: EventGroup[] = [];
  private readonly karaokeWithoutY: EventGroup[] = [];

  /** The first group (in creation order) that the record fits, or undefined. */
  find(event: AssEvent): EventGroup | undefined {
    const candidates: (EventGroup | undefined)[] = [];
    if (event.posY !== null) {
      const b = band(event.posY);
      for (const near of [b - 1, b, b + 1]) {
        const list = this.bands.get(near);
        if (list) candidates.push(firstFit(list, event));
      }
      if (event.isKaraoke) candidates.push(firstFit(this.karaokeWithoutY, event, (g) => g.posY === null));
    } else if (event.isKaraoke) {
      candidates.push(firstFit(this.karaoke, event));
    }
    let first: EventGroup | undefined;
    for (const group of candidates) if (group && (!first || group.order < first.order)) first = group;
    return first;
  }

  /** Enters a group into the lists it now belongs to; `had` is its state before a join (null for a new group). */
  index(group: EventGroup, had: { posY: number | null; hasKaraoke: boolean } | null): void {
    if (group.posY !== null && (had === null || had.posY === null)) {
      const b = band(group.posY);
      const list = this.bands.get(b);
      if (list) insertInOrder(list, group);
      else this.bands.set(b, [group]);
    }
    if (group.hasKaraoke && (had === null || !had.hasKaraoke)) {
      insertInOrder(this.karaoke, group);
      if (group.posY === null) insertInOrder(this.karaokeWithoutY, group);
    }
  }
}

/**
 * The first group of `list` the record fits. Groups that are closed (or no longer `belong`)
 * are dropped from the list on the way, so each list holds only groups still open.
 */
function firstFit(list: EventGroup[], event: AssEvent, belong: (g: EventGroup) => boolean = () => true): EventGroup | undefined {
  let found: EventGroup | undefined;
  let kept = 0;
  for (const group of list) {
    if (closed(group, event.startSec) || !belong(group)) continue;
    list[kept++] = group;
    if (!found && fits(group, event)) found = group;
  }
  list.length = kept;
  return found;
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
  const texts = new Set<string>();
  for (const cue of ordered) texts.add(cue.text.trim());
  const text = [...texts].join(' ').replace(/\s+/g, ' ').trim();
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

/**
 * Groups the events and returns the output list (not yet sorted). Each record is compared
 * only with open groups of its layer that it could join by y or by karaoke, so the work
 * grows with the number of records, not with their square.
 */
export function groupAssEvents(events: AssEvent[]): AssEvent[] {
  const output: AssEvent[] = [];
  const groups: EventGroup[] = [];
  const layers = new Map<number, LayerGroups>();
  for (const event of [...events].sort(byStartThenLayer)) {
    if (!event.isKaraoke && event.posX === null) {
      output.push(event);
      continue;
    }
    let open = layers.get(event.layer);
    if (!open) layers.set(event.layer, (open = new LayerGroups()));
    const group = open.find(event);
    if (group) {
      const had = { posY: group.posY, hasKaraoke: group.hasKaraoke };
      join(group, event);
      open.index(group, had);
    } else {
      const created: EventGroup = {
        order: groups.length,
        layer: event.layer,
        minStartSec: event.startSec,
        maxEndSec: event.endSec,
        posY: event.posY,
        hasKaraoke: event.isKaraoke,
        cues: [event]
      };
      groups.push(created);
      open.index(created, null);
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
