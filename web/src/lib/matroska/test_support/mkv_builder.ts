/** Synthetic Matroska layouts for the reader tests, built from the EBML builder. */

import { ID } from '../ebml_ids';
import { blockBytes, concat, el, sizeBytes, textEl, uintEl, type Part } from './ebml_builder';

const EBML_HEADER = el(0x1a45dfa3, [textEl(0x4282, 'matroska')]);

/**
 * An EBML header followed by a Segment holding `children` and a final 120-byte Void, so that
 * even the smallest layout is above the readers' 100-byte minimum.
 */
export function mkvFile(children: Part[], segmentSize?: Uint8Array): Uint8Array {
  return concat(EBML_HEADER, el(ID.Segment, [...children, voidOf(120)], segmentSize));
}

export function info(timestampScale: number): Uint8Array {
  return el(ID.Info, [uintEl(ID.TimestampScale, timestampScale)]);
}

export function trackEntry(
  number: number,
  type: number,
  codecId: string,
  extra: { name?: string; lang?: string; codecPrivate?: string } = {}
): Uint8Array {
  return el(ID.TrackEntry, [
    uintEl(ID.TrackNumber, number),
    uintEl(ID.TrackType, type),
    textEl(ID.CodecID, codecId),
    extra.name !== undefined ? textEl(ID.Name, extra.name) : [],
    extra.lang !== undefined ? textEl(ID.Language, extra.lang) : [],
    extra.codecPrivate !== undefined ? textEl(ID.CodecPrivate, extra.codecPrivate) : []
  ]);
}

export const tracks = (...entries: Part[]): Uint8Array => el(ID.Tracks, entries);
export const srtTrack = (number: number, extra = {}) => trackEntry(number, 17, 'S_TEXT/UTF8', extra);
export const assTrack = (number: number, extra = {}) => trackEntry(number, 17, 'S_TEXT/ASS', extra);
export const videoTrack = (number: number) => trackEntry(number, 1, 'V_MPEG4/ISO/AVC');

export function cluster(timestamp: number, children: Part[], size?: Uint8Array): Uint8Array {
  return el(ID.Cluster, [uintEl(ID.Timestamp, timestamp), ...children], size);
}

export const simpleBlock = (track: number, relative: number, payload: Part, trackLength?: number) =>
  el(ID.SimpleBlock, [blockBytes(track, relative, payload, trackLength)]);

export function blockGroup(track: number, relative: number, payload: Part, duration?: number): Uint8Array {
  return el(ID.BlockGroup, [
    el(ID.Block, [blockBytes(track, relative, payload)]),
    duration !== undefined ? uintEl(ID.BlockDuration, duration) : []
  ]);
}

/** A Void element whose whole length (ID, 8-byte size and content) is `total` bytes. */
export function voidOf(total: number): Uint8Array {
  return el(ID.Void, [new Uint8Array(total - 9)], sizeBytes(total - 9, 8));
}
