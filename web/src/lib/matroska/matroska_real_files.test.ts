// @vitest-environment jsdom
// Real files made by ffmpeg and mkvmerge: the three readers and the subtitle converter end to end.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { convertSubtitleToVtt } from '$lib/subtitles/convert_subtitle';
import { parseVttCues } from '$lib/subtitles/vtt_cues';
import { CountingFile } from './test_support/counting_file';
import { makeMatroskaFixtures, SRT_SOURCE, type MatroskaFixtures } from './test_support/mkv_fixtures';
import { extractEmbeddedSubtitles } from './embedded_subtitles';
import { readMatroskaChapters } from './matroska_chapters';
import { readElementHeader } from './ebml_reader';
import { unknownSize } from './test_support/ebml_builder';

const written = vi.hoisted(() => [] as string[]);
vi.mock('$lib/storage/origin_private_files', () => ({
  writeOriginPrivateFile: vi.fn(async (name: string) => {
    written.push(name);
    return true;
  })
}));
vi.mock('$lib/storage/object_urls', () => ({ trackObjectUrl: vi.fn(() => 'blob:font') }));
const { extractFontAttachments } = await import('./font_attachments');

/** Offset of the SeekHead (the first child of the Segment in these files). */
function seekHeadOffset(file: Uint8Array): number {
  const at = file.findIndex((_, i) => file[i] === 0x11 && file[i + 1] === 0x4d && file[i + 2] === 0x9b && file[i + 3] === 0x74);
  expect(at).toBeGreaterThan(0);
  return at;
}

/** Marks the size of the element after the SeekHead as not given, which ends a level-1 walk there. */
function damageAfterSeekHead(file: Uint8Array): Uint8Array {
  const out = file.slice();
  const seekHead = seekHeadOffset(out);
  const header = readElementHeader(out, seekHead)!;
  const next = readElementHeader(out, header.dataStart + header.size)!;
  const sizeLength = next.dataStart - next.start - (next.id > 0xffffff ? 4 : next.id > 0xffff ? 3 : next.id > 0xff ? 2 : 1);
  out.set(unknownSize(sizeLength), next.dataStart - sizeLength);
  return out;
}

/** Overwrites the SeekHead's ID, so that neither the walk nor the SeekHead can be used. */
function wipeSeekHeadId(file: Uint8Array): Uint8Array {
  const out = file.slice();
  const at = seekHeadOffset(out);
  out.fill(0, at, at + 4);
  return out;
}

let fixtures: MatroskaFixtures;
beforeAll(() => {
  fixtures = makeMatroskaFixtures();
}, 60_000);
afterAll(() => fixtures?.cleanup());

const cueSummary = (raw: string, ext: string) =>
  parseVttCues(convertSubtitleToVtt(raw, ext)).map((c) => [c.id, c.startSec, c.endSec, c.isAuto, c.textHtml]);

describe('Matroska files made by mkvmerge and ffmpeg', () => {
  it('fixtures stay small', () => {
    for (const bytes of [fixtures.full, fixtures.scaled, fixtures.ffmpegFile, fixtures.piped, fixtures.unknownClusters]) {
      expect(bytes.length).toBeLessThan(100_000);
    }
  });

  it('reads the SRT and ASS tracks with names and languages in one read', async () => {
    const file = new CountingFile(fixtures.full);
    const tracks = await extractEmbeddedSubtitles(file);
    // mkvmerge leaves out the Language element for "eng", the format's default.
    expect(tracks.map((t) => [t.id, t.label, t.ext])).toEqual([
      ['embedded_1', '[Embedded] English (SRT)', 'srt'],
      ['embedded_2', '[Embedded] Tanda - IND (ASS)', 'ass']
    ]);
    expect(tracks[0].rawContent).toBe(SRT_SOURCE);
    expect(cueSummary(tracks[1].rawContent, 'ass')).toEqual([
      ['dia_1', 0.2, 1.1, true, '<b>Bold</b>, then plain'],
      ['spec_2', 1.5, 2.5, false, 'Sign']
    ]);
    expect(file.reads).toEqual([[0, file.size]]);
  });

  it('honours a TimestampScale of 100 microseconds', async () => {
    const [track] = await extractEmbeddedSubtitles(new CountingFile(fixtures.scaled));
    expect(track.rawContent).toBe(SRT_SOURCE);
  });

  it.each([
    ['a file muxed to a pipe (Segment without size)', 'piped'],
    ['the same file with clusters of unknown size', 'unknownClusters']
  ] as const)('reads every cluster of %s', async (_name, key) => {
    const tracks = await extractEmbeddedSubtitles(new CountingFile(fixtures[key]));
    expect(tracks.map((t) => t.label)).toEqual(['[Embedded] UND (SRT)', '[Embedded] UND (ASS)']);
    expect(cueSummary(tracks[0].rawContent, 'srt').map((c) => c[4])).toEqual(['Hello', '<i>World</i>']);
    expect(cueSummary(tracks[1].rawContent, 'ass').map((c) => c.slice(0, 3))).toEqual([['dia_1', 0.2, 1.1], ['spec_2', 1.5, 2.5]]);
  });

  it.each([
    ['mkvmerge', 'full'],
    ['mkvmerge, TimestampScale of 100 microseconds', 'scaled'],
    ['ffmpeg', 'ffmpegFile']
  ] as const)('finds Tracks and Info when damage ends the level-1 walk (%s)', async (_name, key) => {
    const intact = await extractEmbeddedSubtitles(new CountingFile(fixtures[key]));
    expect(intact.length).toBeGreaterThan(0);
    // Past the SeekHead: its positions lead to Tracks and Info.
    const afterSeekHead = await extractEmbeddedSubtitles(new CountingFile(damageAfterSeekHead(fixtures[key])));
    expect(afterSeekHead).toEqual(intact);
    // The SeekHead itself: a byte search must pass over the copies of the IDs that it lists.
    const seekHeadLost = await extractEmbeddedSubtitles(new CountingFile(wipeSeekHeadId(fixtures[key])));
    expect(seekHeadLost).toEqual(intact);
  });

  it('reads the chapters', async () => {
    // mkvmerge names an unnamed chapter itself ("Chapter 02").
    expect(await readMatroskaChapters(new CountingFile(fixtures.full))).toEqual([
      { timeMs: 0, title: 'Intro' },
      { timeMs: 1500, title: 'Chapter 02' }
    ]);
  });

  it('keeps the font by its FileName although a FileDescription follows it', async () => {
    const fonts = await extractFontAttachments(new CountingFile(fixtures.full));
    expect([...fonts]).toEqual([['Brush Script.TTF', 'blob:font']]);
    expect(written).toEqual(['font_Brush Script.TTF']);
  });
});
