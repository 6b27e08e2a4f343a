// Reads a chunk of a file the browser picked into a fill that readers wait on, in pieces of
// 512 KiB one after another. Chromium serves the reads of one file one after another: a 512 KiB
// slice alone answers in about 7 ms, a whole 2 MiB chunk in about 25 (both more under load), and
// a read queued behind a chunk waits for it. A reader that needs a few bytes of a chunk (the
// engine's first read of a file, a read after a seek) so gets them from a first piece from the
// wanted byte on; the rest of the chunk follows, then the bytes before the wanted one, each piece
// once `mayGoOn` lets it (the caller holds them back while other reads wait for the file). A read
// elsewhere, or one reaching a little past a piece, so waits for at most one piece.
import { ChunkFill } from './chunk_fill';

/** A piece of a chunk read in pieces: the engine's read size. */
export const PIECE_BYTES = 524_288;

/** A file read through the browser's own machinery (a picked file), not a script-made one. */
export function isBrowserBlob(file: unknown): file is Blob {
  return typeof Blob !== 'undefined' && file instanceof Blob && file.slice === Blob.prototype.slice;
}

/**
 * Starts reading the chunk [chunkOffset, chunkOffset + length) of `blob` from `wanted` (relative
 * to the chunk) on, as said above. The fill ends whole, short (the file ended early: it keeps
 * what came) or failed; `stop` drops the pieces not read yet.
 */
export function readChunk(blob: Blob, chunkOffset: number, length: number, wanted: number,
  mayGoOn: (fill: ChunkFill) => Promise<void>): { fill: ChunkFill; stop: () => void } {
  const fill = new ChunkFill(length);
  const at = Math.min(Math.max(0, Math.floor(wanted)), length - 1);
  const pieces = [...piecesOf(at, length), ...piecesOf(0, at)];
  let stopped = false;
  void (async () => {
    try {
      for (const [index, [from, to]] of pieces.entries()) {
        if (index > 0) await mayGoOn(fill);
        if (stopped || fill.isEnded) break;  // a stopped fill ends short
        const bytes = new Uint8Array(await blob.slice(chunkOffset + from, chunkOffset + to).arrayBuffer());
        fill.write(from, bytes.subarray(0, to - from));
        if (bytes.length < to - from) break;  // the file ends early
      }
      fill.finish();
    } catch (error) {
      fill.fail(error);
    }
  })();
  return { fill, stop: () => { stopped = true; } };
}

/** [from, to) cut into pieces of at most `PIECE_BYTES`, in order. */
function piecesOf(from: number, to: number): Array<[number, number]> {
  const pieces: Array<[number, number]> = [];
  for (let start = from; start < to; start += PIECE_BYTES) pieces.push([start, Math.min(to, start + PIECE_BYTES)]);
  return pieces;
}
