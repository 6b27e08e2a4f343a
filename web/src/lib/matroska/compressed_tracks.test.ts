// Compressed subtitle tracks: zlib (real files from mkvmerge and synthetic layouts), header
// stripping, both in order, compressed CodecPrivate, and what is refused: damage, a zlib bomb,
// encryption and unsupported algorithms.
import { deflateSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ID } from './ebml_ids';
import { extractEmbeddedSubtitles } from './embedded_subtitles';
import { ENCODING_ID } from './content_encoding';
import { el, textEl, uintEl, type Part } from './test_support/ebml_builder';
import { blockGroup, cluster, mkvFile, tracks } from './test_support/mkv_builder';
import { makeMatroskaFixtures, type MatroskaFixtures } from './test_support/mkv_fixtures';

const blob = (bytes: Uint8Array) => new Blob([bytes as Uint8Array<ArrayBuffer>]);

interface Step {
  order?: number;
  scope?: number;
  algo?: number;
  settings?: string;
  encrypted?: boolean;
}

function encodings(steps: Step[]): Uint8Array {
  return el(ENCODING_ID.ContentEncodings, steps.map((step) =>
    el(ENCODING_ID.ContentEncoding, [
      step.order !== undefined ? uintEl(ENCODING_ID.ContentEncodingOrder, step.order) : [],
      step.scope !== undefined ? uintEl(ENCODING_ID.ContentEncodingScope, step.scope) : [],
      step.encrypted ? uintEl(ENCODING_ID.ContentEncodingType, 1) : [],
      step.encrypted ? el(ENCODING_ID.ContentEncryption, []) : [],
      step.encrypted ? [] : el(ENCODING_ID.ContentCompression, [
        step.algo !== undefined ? uintEl(ENCODING_ID.ContentCompAlgo, step.algo) : [],
        step.settings !== undefined ? textEl(ENCODING_ID.ContentCompSettings, step.settings) : []
      ])
    ])
  ));
}

function textTrack(number: number, codecId: string, steps: Step[], codecPrivate?: Part): Uint8Array {
  return el(ID.TrackEntry, [
    uintEl(ID.TrackNumber, number),
    uintEl(ID.TrackType, 17),
    textEl(ID.CodecID, codecId),
    codecPrivate !== undefined ? el(ID.CodecPrivate, [codecPrivate]) : [],
    steps.length > 0 ? encodings(steps) : []
  ]);
}

const zlib = (text: string | Uint8Array) => Array.from(deflateSync(typeof text === 'string' ? Buffer.from(text) : text));

async function cuesOf(file: Uint8Array) {
  return (await extractEmbeddedSubtitles(blob(file))).map((track) => [track.id, track.rawContent]);
}

describe('compressed subtitle tracks', () => {
  let fixtures: MatroskaFixtures;
  beforeAll(() => {
    fixtures = makeMatroskaFixtures();
  }, 60_000);
  afterAll(() => fixtures?.cleanup());

  it('an mkvmerge file with zlib tracks gives the same tracks as the uncompressed file', async () => {
    const hasEncodings = Buffer.from(fixtures.compressed).includes(Buffer.from([0x6d, 0x80]));
    expect(hasEncodings, 'mkvmerge wrote ContentEncodings').toBe(true);
    const plain = await extractEmbeddedSubtitles(blob(fixtures.full));
    const compressed = await extractEmbeddedSubtitles(blob(fixtures.compressed));
    expect(compressed.length).toBe(2);
    expect(compressed.map((t) => [t.label, t.ext, t.rawContent])).toEqual(plain.map((t) => [t.label, t.ext, t.rawContent]));
  });

  it.each<[string, Step[], Part]>([
    ['zlib', [{}], zlib('Hello world')],
    ['header stripping', [{ algo: 3, settings: 'Hello ' }], 'world'],
    ['header stripping, then zlib (undone highest order first)', [{ order: 0, algo: 3, settings: 'Hello ' }, { order: 1 }], zlib('world')]
  ])('%s', async (_name, steps, payload) => {
    const file = mkvFile([tracks(textTrack(1, 'S_TEXT/UTF8', steps)), cluster(0, [blockGroup(1, 0, payload, 1000)])]);
    expect(await cuesOf(file)).toEqual([['embedded_1', '1\n00:00:00,000 --> 00:00:01,000\nHello world\n']]);
  });

  it('a zlib CodecPrivate (scope 2) gives the script header', async () => {
    const header = '[Script Info]\nTitle: Packed\n';
    const file = mkvFile([
      tracks(textTrack(1, 'S_TEXT/ASS', [{ scope: 2 }], zlib(header))),
      cluster(0, [blockGroup(1, 0, '0,0,Default,,0,0,0,,Line', 1000)])
    ]);
    const [track] = await extractEmbeddedSubtitles(blob(file));
    expect(track.rawContent.startsWith('[Script Info]\nTitle: Packed\n')).toBe(true);
    expect(track.rawContent).toContain('Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,Line');
  });

  it('drops damaged blocks and blocks that inflate past the limit, keeps the rest', async () => {
    const bomb = zlib(new Uint8Array(5 * 1024 * 1024).fill(0x41));
    const file = mkvFile([
      tracks(textTrack(1, 'S_TEXT/UTF8', [{}])),
      cluster(0, [blockGroup(1, 0, [0x78, 0x9c, 1, 2, 3], 500), blockGroup(1, 1000, bomb, 500), blockGroup(1, 2000, zlib('Kept'), 500)])
    ]);
    expect(await cuesOf(file)).toEqual([['embedded_1', '1\n00:00:02,000 --> 00:00:02,500\nKept\n']]);
  });

  it('skips encrypted tracks and unsupported algorithms, keeps the others', async () => {
    const file = mkvFile([
      tracks(textTrack(1, 'S_TEXT/UTF8', [{ encrypted: true }]), textTrack(2, 'S_TEXT/UTF8', [{ algo: 1 }]), textTrack(3, 'S_TEXT/UTF8', [])),
      cluster(0, [blockGroup(1, 0, 'secret', 500), blockGroup(2, 0, 'bzip', 500), blockGroup(3, 0, 'Plain', 500)])
    ]);
    expect(await cuesOf(file)).toEqual([['embedded_1', '1\n00:00:00,000 --> 00:00:00,500\nPlain\n']]);
  });
});
