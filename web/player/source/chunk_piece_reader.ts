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

export interface ChunkRead {
  fill: ChunkFill;
  /** Drops the pieces not read yet: the fill ends short. */
  stop: () => void;
  /**
   * For a chunk read from its start: no further piece is read, and someone else (a stream of the
   * file) fills the rest and ends the fill. Settles, once a piece on its way has come, with where
   * the bytes filled from the chunk's start end; null when the chunk is not read from its start,
   * has nothing left to read or failed.
   */
  handOver: () => Promise<number | null>;
}

/**
 * Starts reading the chunk [chunkOffset, chunkOffset + length) of `blob` from `wanted` (relative
 * to the chunk) on, as said above. The fill ends whole, short (the file ended early: it keeps
 * what came) or failed.
 */
export function readChunk(blob: Blob, chunkOffset: number, length: number, wanted: number,
  mayGoOn: (fill: ChunkFill) => Promise<void>, firstPiece = PIECE_BYTES): ChunkRead {
  const fill = new ChunkFill(length);
  const at = Math.min(Math.max(0, Math.floor(wanted)), length - 1);
  const firstEnd = Math.min(length, at + Math.max(1, firstPiece));
  const pieces = [[at, firstEnd] as [number, number], ...piecesOf(firstEnd, length), ...piecesOf(0, at)];
  let stopped = false;
  let handedOver = false;
  let lastPiece = false;
  let pieceOnItsWay: Promise<unknown> | null = null;
  void (async () => {
    try {
      for (const [index, [from, to]] of pieces.entries()) {
        if (index > 0) await mayGoOn(fill);
        if (stopped || handedOver || fill.isEnded) break;  // a stopped fill ends short
        lastPiece = index === pieces.length - 1;
        const piece = blob.slice(chunkOffset + from, chunkOffset + to).arrayBuffer().then((data) => {
          const bytes = new Uint8Array(data);
          fill.write(from, bytes.subarray(0, to - from));
          return bytes.length;
        });
        pieceOnItsWay = piece;
        const got = await piece;
        pieceOnItsWay = null;
        if (got < to - from) break;  // the file ends early
      }
      if (!handedOver) fill.finish();
    } catch (error) {
      fill.fail(error);
    }
  })();
  const handOver = async (): Promise<number | null> => {
    if (at !== 0 || stopped || handedOver || lastPiece || fill.isEnded) return null;
    handedOver = true;
    await pieceOnItsWay?.catch(() => {});
    return fill.isEnded ? null : fill.filledFromStart();
  };
  return { fill, stop: () => { stopped = true; }, handOver };
}

/** [from, to) cut into pieces of at most `PIECE_BYTES`, in order. */
function piecesOf(from: number, to: number): Array<[number, number]> {
  const pieces: Array<[number, number]> = [];
  for (let start = from; start < to; start += PIECE_BYTES) pieces.push([start, Math.min(to, start + PIECE_BYTES)]);
  return pieces;
}
