import { describe, expect, it } from 'vitest';
import { readMatroskaChapters } from './matroska_chapters';
import { CHAPTER_HEAD_BYTES, ID, MAX_CHAPTERS } from './ebml_ids';
import { el, textEl, uintEl } from './test_support/ebml_builder';
import { CountingFile } from './test_support/counting_file';
import { mkvFile, voidOf } from './test_support/mkv_builder';

/** Some cases build files of tens of MiB; a busy machine needs more than the default time. */
const LARGE_FILE_TIMEOUT = { timeout: 60_000 };

function uint64(value: number): Uint8Array {
  const bytes = new Uint8Array(8);
  new DataView(bytes.buffer).setBigUint64(0, BigInt(value));
  return bytes;
}

function atom(startNs: number | null, ...titles: string[]): Uint8Array {
  return el(ID.ChapterAtom, [
    uintEl(0x73c4, 1234),
    startNs === null ? [] : el(ID.ChapterTimeStart, [uint64(startNs)]),
    ...titles.map((t) => el(ID.ChapterDisplay, [textEl(ID.ChapString, t), textEl(0x437c, 'eng')])),
    el(ID.ChapterAtom, [uintEl(ID.ChapterTimeStart, 5), el(ID.ChapterDisplay, [textEl(ID.ChapString, 'nested')])])
  ]);
}

describe('readMatroskaChapters', LARGE_FILE_TIMEOUT, () => {
  it('reads atoms of every edition and loose atoms, in file order', async () => {
    const chapters = el(ID.Chapters, [
      el(ID.EditionEntry, [uintEl(0x45bc, 1), atom(0, 'Intro'), atom(90_000_000_000, '  Part B  ')]),
      atom(1_499_999, 'first', 'last wins'),
      el(ID.EditionEntry, [atom(2_500_000), atom(null, '   ')])
    ]);
    const file = new CountingFile(mkvFile([el(ID.Info, []), chapters]));
    expect(await readMatroskaChapters(file)).toEqual([
      { timeMs: 0, title: 'Intro' },
      { timeMs: 90_000, title: 'Part B' },
      { timeMs: 1, title: 'last wins' },
      { timeMs: 3, title: 'Chapter 4' },
      { timeMs: 0, title: 'Chapter 5' }
    ]);
    expect(file.reads).toEqual([[0, file.size]]);
  });

  it.each([
    ['a 99-byte file', new CountingFile(new Uint8Array(99)), 0],
    ['Chapters beginning after the first 10 MiB', new CountingFile(mkvFile([voidOf(CHAPTER_HEAD_BYTES), el(ID.Chapters, [el(ID.EditionEntry, [atom(0, 'x')])])])), 1],
    ['no Chapters', new CountingFile(mkvFile([el(ID.Info, [])])), 1]
  ])('%s gives no chapters', async (_name, file, reads) => {
    expect(await readMatroskaChapters(file)).toEqual([]);
    expect(file.reads.length).toBe(reads);
    if (reads) expect(file.reads[0]).toEqual([0, Math.min(file.size, CHAPTER_HEAD_BYTES)]);
  });

  it('keeps the chapters read before a damaged atom', async () => {
    const damaged = Uint8Array.from([...el(ID.EditionEntry, [atom(0, 'ok')]), 0xb6, 0x10]);
    const file = new CountingFile(mkvFile([el(ID.Chapters, [damaged])]));
    expect(await readMatroskaChapters(file)).toEqual([{ timeMs: 0, title: 'ok' }]);
  });

  it('gives the chapters up to the total number, over editions and loose atoms', async () => {
    const plain = (i: number) => el(ID.ChapterAtom, [uintEl(ID.ChapterTimeStart, i)]);
    const half = MAX_CHAPTERS / 2;
    const editions = [0, 1].map((e) => el(ID.EditionEntry, Array.from({ length: half }, (_, i) => plain(e * half + i))));
    const file = new CountingFile(mkvFile([el(ID.Chapters, [plain(0), ...editions, plain(7)])]));
    const chapters = await readMatroskaChapters(file);
    expect(chapters).toHaveLength(MAX_CHAPTERS);
    expect(chapters.at(-1)?.title).toBe(`Chapter ${MAX_CHAPTERS}`);
  });

  it('a failing read or an object without slice answers an empty list', async () => {
    const failing = new CountingFile(mkvFile([el(ID.Chapters, [atom(0, 'x')])]));
    failing.failAfter = 0;
    expect(await readMatroskaChapters(failing)).toEqual([]);
    expect(await readMatroskaChapters({ size: 500, slice: () => { throw new Error('gone'); } })).toEqual([]);
    expect(await readMatroskaChapters({ size: 500 })).toEqual([]);
  });
});
