/**
 * The cluster walk of the track reader: every SimpleBlock and BlockGroup of a subtitle
 * track becomes a timed event. Only headers and subtitle blocks are looked at, through one
 * sliding window, so memory stays at one window; the walk ends at the first failed read
 * and where the events of all tracks together reach their total in number or payload bytes.
 */

import {
  DEFAULT_SUBTITLE_DURATION_MS, ID, MAX_BLOCK_GROUP_STEPS, MAX_EBML_STEPS, MAX_SUBTITLE_EVENTS,
  MAX_SUBTITLE_PAYLOAD_BYTES, SEGMENT_CHILD_IDS
} from './ebml_ids';
import { readSigned16, readText, readUnsigned, readVint, type ElementHeader } from './ebml_reader';
import { headerAt, type SubtitleTrackInfo } from './matroska_tracks';
import type { SlidingWindow } from './sliding_window';

/** Track number (1 to 8 bytes), signed 16-bit relative time, one flags byte. */
const BLOCK_HEADER_PROBE = 16;
const NS_PER_MS = 1_000_000;

interface WalkContext {
  window: SlidingWindow;
  fileSize: number;
  tracks: Map<number, SubtitleTrackInfo>;
  scaleNs: number;
  /** Events and payload bytes kept so far, over every track. */
  events: number;
  payloadBytes: number;
  /** Set when the next event would pass a total: the walk ends there. */
  full: boolean;
}

const ticksToMs = (ticks: number, scaleNs: number): number => Math.round((ticks * scaleNs) / NS_PER_MS);

/** Adds the event of a block (content at [dataStart, dataStart + size)) when it belongs to a subtitle track. */
async function addBlockEvent(
  ctx: WalkContext,
  block: { dataStart: number; size: number },
  clusterTicks: number,
  durationMs: number
): Promise<void> {
  if (!(block.size > 3)) return;
  if (!(await ctx.window.cover(block.dataStart, Math.min(block.size, BLOCK_HEADER_PROBE)))) return;
  const trackNumber = readVint(ctx.window.bytes, ctx.window.at(block.dataStart));
  if (!trackNumber) return;
  const track = ctx.tracks.get(trackNumber.value);
  if (!track || !(await ctx.window.cover(block.dataStart, block.size))) return;
  const start = ctx.window.at(block.dataStart);
  const relative = readSigned16(ctx.window.bytes, start + trackNumber.length);
  const payloadStart = start + trackNumber.length + 3;
  const payloadLength = Math.max(0, start + block.size - payloadStart);
  if (ctx.events >= MAX_SUBTITLE_EVENTS || ctx.payloadBytes + payloadLength > MAX_SUBTITLE_PAYLOAD_BYTES) {
    ctx.full = true;
    return;
  }
  ctx.events += 1;
  ctx.payloadBytes += payloadLength;
  const startMs = ticksToMs(clusterTicks + relative, ctx.scaleNs);
  const endMs = startMs + durationMs;
  if (track.encoding.frames.length > 0) {
    // Decompressed after the walk (the decompressor is asynchronous and the window moves on).
    track.events.push({ startMs, endMs, payload: '', raw: ctx.window.bytes.slice(payloadStart, payloadStart + payloadLength) });
  } else {
    track.events.push({ startMs, endMs, payload: readText(ctx.window.bytes, payloadStart, payloadLength) });
  }
}

async function readBlockGroup(ctx: WalkContext, group: ElementHeader, clusterTicks: number): Promise<void> {
  const end = group.dataStart + group.size;
  let block: ElementHeader | null = null;
  let durationMs = DEFAULT_SUBTITLE_DURATION_MS;
  let offset = group.dataStart;
  for (let steps = 0; steps < MAX_BLOCK_GROUP_STEPS && offset < end; steps++) {
    const child = await headerAt(ctx.window, offset);
    if (!child || child.unknownSize) break;
    if (child.id === ID.Block) block = child;
    else if (child.id === ID.BlockDuration && (await ctx.window.cover(child.dataStart, child.size))) {
      durationMs = ticksToMs(readUnsigned(ctx.window.bytes, ctx.window.at(child.dataStart), child.size), ctx.scaleNs);
    }
    offset = child.dataStart + child.size;
  }
  if (block) await addBlockEvent(ctx, block, clusterTicks, durationMs);
}

/**
 * Walks one cluster's children. Answers the offset where the top-level walk goes on, or
 * null when the walk must end. A cluster without a size ends at the next element that
 * belongs to the Segment (the next Cluster, Cues, ...).
 */
async function walkCluster(ctx: WalkContext, cluster: ElementHeader): Promise<number | null> {
  const end = cluster.unknownSize ? ctx.fileSize : cluster.dataStart + cluster.size;
  let clusterTicks = 0;
  let offset = cluster.dataStart;
  for (let steps = 0; steps < MAX_EBML_STEPS && offset < end && offset < ctx.fileSize - 4; steps++) {
    const child = await headerAt(ctx.window, offset);
    if (!child) return null;
    if (cluster.unknownSize && SEGMENT_CHILD_IDS.has(child.id)) return offset;
    if (child.unknownSize) return null;
    if (child.id === ID.Timestamp) {
      if (await ctx.window.cover(child.dataStart, child.size)) {
        clusterTicks = readUnsigned(ctx.window.bytes, ctx.window.at(child.dataStart), child.size);
      }
    } else if (child.id === ID.BlockGroup) {
      await readBlockGroup(ctx, child, clusterTicks);
    } else if (child.id === ID.SimpleBlock) {
      await addBlockEvent(ctx, child, clusterTicks, DEFAULT_SUBTITLE_DURATION_MS);
    }
    if (ctx.window.stopped || ctx.full) return null;
    offset = child.dataStart + child.size;
  }
  return cluster.unknownSize ? offset : end;
}

/**
 * Walks the elements from `start` to the end of the file and adds every subtitle block to
 * its track's events. Times are cluster ticks plus block ticks, scaled by `scaleNs`
 * (the segment's TimestampScale) to milliseconds.
 */
export async function collectSubtitleEvents(
  window: SlidingWindow,
  fileSize: number,
  start: number,
  tracks: Map<number, SubtitleTrackInfo>,
  scaleNs: number
): Promise<void> {
  const ctx: WalkContext = { window, fileSize, tracks, scaleNs, events: 0, payloadBytes: 0, full: false };
  let offset = start;
  for (let steps = 0; steps < MAX_EBML_STEPS && offset < fileSize - 8; steps++) {
    const element = await headerAt(window, offset);
    if (!element) return;
    let next: number | null;
    if (element.id === ID.Cluster) next = await walkCluster(ctx, element);
    else next = element.unknownSize ? null : element.dataStart + element.size;
    if (ctx.full) {
      console.warn('[Tavelo MKV Parser] Subtitle tracks stop at the limit of', MAX_SUBTITLE_EVENTS,
        'events or', MAX_SUBTITLE_PAYLOAD_BYTES, 'bytes; the rest of the file is not read');
      return;
    }
    if (next === null || !(next > offset)) return;
    offset = next;
  }
}
