/**
 * Decompresses the blocks and CodecPrivate of compressed subtitle tracks after the cluster
 * walk. Output is held to the walk's payload total over all tracks, and to a per-block limit,
 * so a zlib bomb costs nothing; a block that fails or passes a limit is dropped.
 */

import { MAX_SUBTITLE_PAYLOAD_BYTES } from './ebml_ids';
import { undoCompression } from './content_encoding';
import type { SubtitleTrackInfo } from './matroska_tracks';

/** Largest decompressed subtitle block (or CodecPrivate) kept. */
export const MAX_DECOMPRESSED_BLOCK_BYTES = 4 * 1024 * 1024;

const utf8 = new TextDecoder('utf-8');

export async function decompressSubtitleTracks(tracks: Iterable<SubtitleTrackInfo>): Promise<void> {
  let budget = MAX_SUBTITLE_PAYLOAD_BYTES;
  const undo = async (data: Uint8Array, steps: SubtitleTrackInfo['encoding']['frames']): Promise<string | null> => {
    const out = await undoCompression(data, steps, Math.min(MAX_DECOMPRESSED_BLOCK_BYTES, budget));
    if (!out) return null;
    budget -= out.byteLength;
    return utf8.decode(out);
  };
  for (const track of tracks) {
    if (track.codecPrivateRaw) {
      track.codecPrivate = (await undo(track.codecPrivateRaw, track.encoding.codecPrivate)) ?? '';
      delete track.codecPrivateRaw;
    }
    if (track.encoding.frames.length === 0) continue;
    let dropped = 0;
    const kept = [];
    for (const event of track.events) {
      if (!event.raw) {
        kept.push(event);
        continue;
      }
      const text = budget > 0 ? await undo(event.raw, track.encoding.frames) : null;
      if (text === null) {
        dropped += 1;
        continue;
      }
      kept.push({ startMs: event.startMs, endMs: event.endMs, payload: text });
    }
    track.events = kept;
    if (dropped > 0) {
      console.warn('[Tavelo MKV Parser] Subtitle track', track.trackNum, 'lost', dropped, 'blocks that could not be decompressed');
    }
  }
}
