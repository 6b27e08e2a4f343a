// Properties of the page's Matroska readers and the media probes on arbitrary bytes: damaged
// real layouts and EBML made of the right IDs with wrong sizes. Each reader must answer (no
// throw, no programming error swallowed by its own catch) after a bounded amount of reading.
import fc from 'fast-check';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { probeMatroskaTracks } from '$lib/probes/matroska_track_summary';
import { probeMedia } from '$lib/probes/media_probe';
import { probeMp4SampleEntries } from '$lib/probes/mp4_sample_entries';
import { growthExponent, NEAR_LINEAR_EXPONENT } from '$lib/test_support/time_growth';
import { ID } from './ebml_ids';
import { extractEmbeddedSubtitles } from './embedded_subtitles';
import { extractFontAttachments } from './font_attachments';
import { readMatroskaChapters } from './matroska_chapters';
import { CountingFile } from './test_support/counting_file';
import { concat, el, idBytes, sizeBytes, textEl, uintEl, unknownSize, type Part } from './test_support/ebml_builder';
import {
  assTrack, blockGroup, cluster, info, mkvFile, simpleBlock, srtTrack, tracks, videoTrack
} from './test_support/mkv_builder';

/** A file with every part the readers look for: tracks, chapters, a font, clusters of text. */
const SOUND_FILE = mkvFile([
  info(1_000_000),
  tracks(videoTrack(1), srtTrack(2), assTrack(3, { codecPrivate: '[Script Info]\n[Events]\nFormat: Layer, Start, End, Style, Text\n' })),
  el(ID.Chapters, [el(ID.EditionEntry, [el(ID.ChapterAtom, [uintEl(ID.ChapterTimeStart, 0), el(ID.ChapterDisplay, [textEl(ID.ChapString, 'One')])])])]),
  el(ID.Attachments, [el(ID.AttachedFile, [textEl(ID.FileName, 'a.ttf'), textEl(ID.FileMimeType, 'font/ttf'), el(ID.FileData, [new Uint8Array(64)])])]),
  cluster(0, [simpleBlock(1, 0, 'v'), simpleBlock(2, 0, 'hello'), blockGroup(3, 10, '0,0,Default,,0,0,0,,Hi', 500)]),
  cluster(2000, [simpleBlock(2, 0, 'again'), blockGroup(2, 100, 'later', 1000)])
]);

/** The sound file with bytes overwritten, inserted or cut. */
const damagedFile = fc
  .record({
    writes: fc.array(fc.tuple(fc.nat(SOUND_FILE.length - 1), fc.integer({ min: 0, max: 255 })), { maxLength: 12 }),
    cut: fc.option(fc.nat(SOUND_FILE.length), { nil: undefined })
  })
  .map(({ writes, cut }) => {
    const bytes = SOUND_FILE.slice(0, cut ?? SOUND_FILE.length);
    for (const [at, value] of writes) if (at < bytes.length) bytes[at] = value;
    return bytes;
  });

// Elements with the readers' IDs whose sizes may lie: too large, unknown, zero, or 8 bytes long.
const MATROSKA_IDS = Object.values(ID);
const ebmlSize = (length: number) =>
  fc.oneof(
    fc.constant(sizeBytes(length)),
    fc.constant(unknownSize()),
    fc.constant(sizeBytes(0)),
    fc.integer({ min: 0, max: 2 ** 40 }).map((n) => sizeBytes(n)),
    fc.constant(sizeBytes(length, 8))
  );
const { element } = fc.letrec<{ element: Uint8Array }>((tie) => ({
  element: fc.oneof(
    { depthSize: 'small', withCrossShrink: true },
    fc.tuple(fc.constantFrom(...MATROSKA_IDS), fc.uint8Array({ maxLength: 24 })).chain(([id, body]) =>
      ebmlSize(body.length).map((size) => concat(idBytes(id), size, body))
    ),
    fc.tuple(fc.constantFrom(...MATROSKA_IDS), fc.array(tie('element'), { maxLength: 4 })).chain(([id, children]) => {
      const body = concat(...(children as Part[]));
      return ebmlSize(body.length).map((size) => concat(idBytes(id), size, body));
    })
  )
}));
const ebmlSoup = fc.array(element, { maxLength: 8 }).map((children) => mkvFile(children));

const anyBytes = fc.oneof(damagedFile, ebmlSoup, fc.uint8Array({ maxLength: 512 }));

/** The reads a reader may make of a file of `size` bytes: a few passes over it, not one per byte. */
function assertBoundedReading(file: CountingFile): void {
  const bytesRead = file.reads.reduce((sum, [start, end]) => sum + Math.max(0, Math.min(end, file.size) - start), 0);
  expect(file.reads.length).toBeLessThanOrEqual(64);
  expect(bytesRead).toBeLessThanOrEqual(16 * file.size + 4096);
}

const PROGRAMMING_ERRORS = [TypeError, RangeError, ReferenceError, SyntaxError];

describe('Matroska readers and probes on arbitrary bytes', () => {
  let warn: ReturnType<typeof vi.spyOn>;
  afterEach(() => warn?.mockRestore());

  /** Every warning's error, so that a fault the reader's own catch swallowed still shows. */
  function caughtFaults(): unknown[] {
    return warn.mock.calls.flat().filter((value: unknown) => PROGRAMMING_ERRORS.some((kind) => value instanceof kind));
  }

  it.each([
    ['extractEmbeddedSubtitles', (file: CountingFile) => extractEmbeddedSubtitles(file)],
    ['readMatroskaChapters', (file: CountingFile) => readMatroskaChapters(file)],
    ['extractFontAttachments', (file: CountingFile) => extractFontAttachments(file)],
    ['probeMedia (.mkv)', (file: CountingFile) => probeMedia(Object.assign(file, { name: `p${Math.random()}.mkv` }))],
    ['probeMedia (.mp4)', (file: CountingFile) => probeMedia(Object.assign(file, { name: `p${Math.random()}.mp4` }))]
  ])('%s answers after bounded reading', async (_name, read) => {
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await fc.assert(
      fc.asyncProperty(anyBytes, async (bytes) => {
        const file = new CountingFile(bytes);
        await expect(read(file)).resolves.toBeDefined();
        assertBoundedReading(file);
        expect(caughtFaults()).toEqual([]);
      }),
      { numRuns: 400 }
    );
  });

  it('probeMatroskaTracks answers a summary whose lists fit the input', () => {
    fc.assert(
      fc.property(anyBytes, (bytes) => {
        const summary = probeMatroskaTracks(bytes);
        expect(summary.audioTracks.length + summary.subtitles.length).toBeLessThanOrEqual(bytes.length);
      }),
      { numRuns: 2000 }
    );
  });
});

/** An ISO box: 32-bit size (or 1 and a 64-bit size), type, payload. */
function box(type: string, payload: Uint8Array, size?: number, large = false): Uint8Array {
  const header = large ? 16 : 8;
  const out = new Uint8Array(header + payload.length);
  const view = new DataView(out.buffer);
  const total = size ?? out.length;
  if (large) {
    view.setUint32(0, 1);
    view.setUint32(8, Math.floor(total / 2 ** 32));
    view.setUint32(12, total % 2 ** 32);
  } else view.setUint32(0, total);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(payload, header);
  return out;
}

const BOX_TYPES = ['moov', 'trak', 'mdia', 'minf', 'stbl', 'stsd', 'avc1', 'hvc1', 'mp4a', 'ftyp', 'mdat', 'free'];
const { isoBox } = fc.letrec<{ isoBox: Uint8Array }>((tie) => ({
  isoBox: fc.oneof(
    { depthSize: 'small', withCrossShrink: true },
    fc.record({
      type: fc.constantFrom(...BOX_TYPES),
      payload: fc.uint8Array({ maxLength: 32 }),
      size: fc.option(fc.oneof(fc.constantFrom(0, 1, 7, 8, 2 ** 32 - 1), fc.nat()), { nil: undefined }),
      large: fc.boolean()
    }).map(({ type, payload, size, large }) => box(type, payload, size, large)),
    fc.record({
      type: fc.constantFrom(...BOX_TYPES),
      children: fc.array(tie('isoBox'), { maxLength: 4 }),
      large: fc.boolean()
    }).map(({ type, children, large }) => box(type, concat(...(children as Part[])), undefined, large))
  )
}));

describe('probeMp4SampleEntries on arbitrary boxes', () => {
  it('answers each sample-entry type once, each found in the bytes', () => {
    fc.assert(
      fc.property(fc.oneof(fc.array(isoBox, { maxLength: 6 }).map((boxes) => concat(...boxes)), fc.uint8Array({ maxLength: 256 })), (bytes) => {
        const types = probeMp4SampleEntries(bytes);
        expect(new Set(types).size).toBe(types.length);
        expect(types.length * 8).toBeLessThanOrEqual(bytes.length);
      }),
      { numRuns: 3000 }
    );
  });

  it('reads a sample description of many distinct entries in about linear time', () => {
    // An stsd box of `count` entries of 8 bytes, each with a type of its own.
    const stsdOf = (count: number) => {
      const entries = new Uint8Array(8 + count * 8);
      const view = new DataView(entries.buffer);
      view.setUint32(4, count);
      for (let i = 0; i < count; i++) {
        view.setUint32(8 + i * 8, 8);
        view.setUint32(12 + i * 8, 0x41414141 + i);
      }
      return box('moov', box('trak', box('mdia', box('minf', box('stbl', box('stsd', entries))))));
    };
    const exponent = growthExponent(stsdOf, probeMp4SampleEntries, 2_000);
    expect(exponent).toBeLessThan(NEAR_LINEAR_EXPONENT);
  }, 30_000);
});
