import { describe, expect, it, vi } from 'vitest';
import { extractEmbeddedSubtitles } from './embedded_subtitles';
import { ID, MAX_SUBTITLE_EVENTS, MAX_SUBTITLE_PAYLOAD_BYTES, SUBTITLE_WINDOW_BYTES } from './ebml_ids';
import { concat, el, sizeBytes, unknownSize, type Part } from './test_support/ebml_builder';
import { CountingFile } from './test_support/counting_file';
import {
  assTrack, blockGroup, cluster, info, mkvFile, simpleBlock, srtTrack, trackEntry, tracks, videoTrack, voidOf
} from './test_support/mkv_builder';

/** Some cases build files of tens of MiB; a busy machine needs more than the default time. */
const LARGE_FILE_TIMEOUT = { timeout: 60_000 };

const MiB = 1024 * 1024;

/** The SRT text of track 1 of a file whose Tracks hold one SRT track numbered `trackNum`. */
async function srtOf(children: Part[], trackNum = 1): Promise<string> {
  const [track] = await extractEmbeddedSubtitles(new CountingFile(mkvFile([tracks(srtTrack(trackNum)), ...children])));
  return track.rawContent;
}

describe('extractEmbeddedSubtitles: block timing', () => {
  it.each([
    ['SimpleBlock lasts 3 s', [cluster(1000, [simpleBlock(1, 500, 'a')])], '00:00:01,500 --> 00:00:04,500'],
    ['BlockGroup without duration lasts 3 s', [cluster(0, [blockGroup(1, 10, 'a')])], '00:00:00,010 --> 00:00:03,010'],
    ['BlockGroup with duration', [cluster(0, [blockGroup(1, 0, 'a', 1250)])], '00:00:00,000 --> 00:00:01,250'],
    ['negative relative time', [cluster(60000, [simpleBlock(1, -500, 'a')])], '00:00:59,500 --> 00:01:02,500'],
    ['negative time counts as 0', [cluster(0, [blockGroup(1, -200, 'a', 1000)])], '00:00:00,000 --> 00:00:00,800'],
    ['TimestampScale of 100 us ticks', [info(100_000), cluster(20000, [blockGroup(1, -5000, 'a', 12345)])], '00:00:01,500 --> 00:00:02,735']
  ])('%s', async (_name, children, timing) => {
    expect(await srtOf(children)).toBe(`1\n${timing}\na\n`);
  });

  it('reads a two-byte track number', async () => {
    const file = mkvFile([tracks(videoTrack(1), srtTrack(300)), cluster(0, [simpleBlock(1, 0, 'video'), simpleBlock(300, 0, 'two', 2)])]);
    const [track] = await extractEmbeddedSubtitles(new CountingFile(file));
    expect(track.rawContent).toBe('1\n00:00:00,000 --> 00:00:03,000\ntwo\n');
  });

  it('sorts events by start, ties in arrival order, across clusters', async () => {
    const text = await srtOf([
      cluster(5000, [simpleBlock(1, 0, 'late')]),
      cluster(1000, [simpleBlock(1, 0, 'first'), simpleBlock(1, 0, 'second')])
    ]);
    expect(text.split('\n').filter((l) => /^[a-z]+$/.test(l))).toEqual(['first', 'second', 'late']);
  });
});

describe('extractEmbeddedSubtitles: tracks and labels', () => {
  it('rebuilds ASS and SRT tracks in Tracks order with their labels', async () => {
    const file = mkvFile([
      tracks(videoTrack(1), srtTrack(2, { name: 'English', lang: 'eng' }), assTrack(3)),
      cluster(0, [blockGroup(3, 1500, '7,0,Default,,0,0,0,,Hi', 3000), simpleBlock(2, 0, 'text')])
    ]);
    const found = await extractEmbeddedSubtitles(new CountingFile(file));
    expect(found.map((t) => [t.id, t.label, t.ext, t.type])).toEqual([
      ['embedded_1', '[Embedded] English - ENG (SRT)', 'srt', 'embedded'],
      ['embedded_2', '[Embedded] Track 2 (ASS)', 'ass', 'embedded']
    ]);
    expect(found[1].rawContent.endsWith('[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n' +
      'Dialogue: 0,0:00:01.50,0:00:04.50,Default,,0,0,0,,Hi')).toBe(true);
  });

  it('leaves out picture subtitle tracks, which carry no text', async () => {
    const file = mkvFile([
      tracks(trackEntry(1, 17, 'S_HDMV/PGS'), trackEntry(2, 17, 'S_VOBSUB'), srtTrack(3, { name: 'Text' }), trackEntry(4, 17, 'S_TEXT/WEBVTT')),
      cluster(0, [simpleBlock(1, 0, [0x16, 0x00, 0x01]), simpleBlock(3, 0, 'words'), simpleBlock(4, 0, 'web words')])
    ]);
    const found = await extractEmbeddedSubtitles(new CountingFile(file));
    expect(found.map((t) => [t.id, t.label, t.rawContent])).toEqual([
      ['embedded_1', '[Embedded] Text (SRT)', '1\n00:00:00,000 --> 00:00:03,000\nwords\n'],
      ['embedded_2', '[Embedded] Track 2 (SRT)', '1\n00:00:00,000 --> 00:00:03,000\nweb words\n']
    ]);
  });

  it('a later entry with the same track number replaces the earlier one', async () => {
    const file = mkvFile([tracks(srtTrack(1, { name: 'Old' }), srtTrack(1, { name: 'New' })), cluster(0, [])]);
    expect((await extractEmbeddedSubtitles(new CountingFile(file))).map((t) => t.label)).toEqual(['[Embedded] New (SRT)']);
  });

  it('a file without subtitle tracks is read once, clusters untouched', async () => {
    const file = new CountingFile(mkvFile([tracks(videoTrack(1)), cluster(0, [simpleBlock(1, 0, 'v')])]));
    expect(await extractEmbeddedSubtitles(file)).toEqual([]);
    expect(file.reads).toEqual([[0, file.size]]);
  });

  it.each([
    ['a 99-byte file', new CountingFile(new Uint8Array(99))],
    ['no Tracks at all', new CountingFile(mkvFile([voidOf(200)]))],
    ['Tracks of size 0', new CountingFile(mkvFile([el(ID.Tracks, []), voidOf(200)]))]
  ])('%s gives nothing', async (_name, file) => {
    expect(await extractEmbeddedSubtitles(file)).toEqual([]);
    expect(file.reads.length).toBeLessThanOrEqual(file.size < 100 ? 0 : 1);
  });

  it('an object without slice gives nothing', async () => {
    expect(await extractEmbeddedSubtitles({ size: 1000 })).toEqual([]);
    expect(await extractEmbeddedSubtitles(null)).toEqual([]);
  });
});

describe('extractEmbeddedSubtitles: damaged and boundary layouts', LARGE_FILE_TIMEOUT, () => {
  it('finds Tracks behind an element whose size runs past the head by byte search', async () => {
    const damagedVoid = el(ID.Void, [new Uint8Array(64)], sizeBytes(64 * MiB, 8));
    const file = mkvFile([damagedVoid, tracks(srtTrack(1)), cluster(0, [simpleBlock(1, 0, 'found')])]);
    const [track] = await extractEmbeddedSubtitles(new CountingFile(file));
    expect(track.rawContent).toBe('1\n00:00:00,000 --> 00:00:03,000\nfound\n');
  });

  it('a damaged Tracks size is not trusted: the track list ends at the first foreign element', async () => {
    const entries = srtTrack(1);
    const damagedTracks = concat([0x16, 0x54, 0xae, 0x6b], sizeBytes(2 ** 40, 8), entries);
    const file = new CountingFile(mkvFile([damagedTracks, cluster(0, [simpleBlock(1, 0, 'ok')])]));
    const [track] = await extractEmbeddedSubtitles(file);
    expect(track.rawContent).toBe('1\n00:00:00,000 --> 00:00:03,000\nok\n');
    expect(file.reads).toEqual([[0, file.size]]);
  });

  it('reads every cluster of unknown size, each ending at the next cluster', async () => {
    const file = mkvFile([
      tracks(srtTrack(1)),
      cluster(0, [simpleBlock(1, 0, 'one')], unknownSize(8)),
      cluster(4000, [blockGroup(1, 0, 'two', 500)], unknownSize(1)),
      cluster(8000, [simpleBlock(1, 0, 'three')], unknownSize(4))
    ], unknownSize(8));
    const [track] = await extractEmbeddedSubtitles(new CountingFile(file));
    expect(track.rawContent.split('\n').filter((l) => /^[a-z]+$/.test(l))).toEqual(['one', 'two', 'three']);
  });

  it('an unknown size outside a cluster ends the walk and keeps what was found', async () => {
    const tags = el(ID.Tags, [new Uint8Array(8)], unknownSize(8));
    const text = await srtOf([cluster(0, [simpleBlock(1, 0, 'kept')]), tags, cluster(5000, [simpleBlock(1, 0, 'lost')])]);
    expect(text).toBe('1\n00:00:00,000 --> 00:00:03,000\nkept\n');
  });

  it('a huge exact size ends the walk instead of wrapping', async () => {
    const huge = el(ID.Void, [], sizeBytes(2n ** 56n - 2n, 8));
    const text = await srtOf([cluster(0, [simpleBlock(1, 0, 'kept')]), huge, cluster(5000, [simpleBlock(1, 0, 'lost')])]);
    expect(text).toBe('1\n00:00:00,000 --> 00:00:03,000\nkept\n');
  });

  it('reads a block that crosses the window edge from a new window at the block', async () => {
    const head = mkvFile([tracks(srtTrack(1))]);
    // Pads the cluster so that the subtitle block starts 6 bytes before the end of the first window.
    const clusterHeader = 4 + 8 + 3; // ID, 8-byte size, Timestamp element
    const padding = SUBTITLE_WINDOW_BYTES - 6 - head.length - clusterHeader;
    const body = concat(el(ID.Timestamp, [[0]]), voidOf(padding), simpleBlock(1, 0, 'across the edge'));
    // The Segment above closes after Tracks; the walk goes on at the top level into the cluster.
    const file = new CountingFile(concat(head, el(ID.Cluster, [body], sizeBytes(body.length, 8))));
    const [track] = await extractEmbeddedSubtitles(file);
    expect(track.rawContent).toBe('1\n00:00:00,000 --> 00:00:03,000\nacross the edge\n');
    expect(file.reads).toEqual([[0, SUBTITLE_WINDOW_BYTES], [SUBTITLE_WINDOW_BYTES - 6, file.size]]);
  });

  it('skips a TrackEntry larger than a window and reads the tracks after it', async () => {
    const huge = trackEntry(2, 1, 'V_MPEGH/ISO/HEVC', { codecPrivate: 'x'.repeat(SUBTITLE_WINDOW_BYTES + 1) });
    const file = new CountingFile(mkvFile([
      tracks(srtTrack(1, { name: 'Before' }), huge, srtTrack(3, { name: 'After' })),
      cluster(0, [simpleBlock(1, 0, 'one'), simpleBlock(3, 0, 'three')])
    ]));
    const found = await extractEmbeddedSubtitles(file);
    expect(found.map((t) => [t.label, t.rawContent])).toEqual([
      ['[Embedded] Before (SRT)', '1\n00:00:00,000 --> 00:00:03,000\none\n'],
      ['[Embedded] After (SRT)', '1\n00:00:00,000 --> 00:00:03,000\nthree\n']
    ]);
    expect(file.reads.every(([s, e]) => e - s <= SUBTITLE_WINDOW_BYTES)).toBe(true);
  });

  it('skips blocks larger than a window without reading them', async () => {
    const big = el(ID.SimpleBlock, [[0x81, 0, 0, 0x80], new Uint8Array(SUBTITLE_WINDOW_BYTES)]);
    const file = new CountingFile(mkvFile([tracks(srtTrack(1)), cluster(0, [big, simpleBlock(1, 0, 'small')])]));
    const [track] = await extractEmbeddedSubtitles(file);
    expect(track.rawContent).toBe('1\n00:00:00,000 --> 00:00:03,000\nsmall\n');
    expect(file.reads.every(([s, e]) => e - s <= SUBTITLE_WINDOW_BYTES)).toBe(true);
  });
});

describe('extractEmbeddedSubtitles: reads, failures and cancelling', LARGE_FILE_TIMEOUT, () => {
  /** Subtitle blocks in three 10 MiB clusters, so the walk needs several windows. */
  function largeFile(): Uint8Array {
    const clusters = [0, 1, 2].map((i) => cluster(i * 10000, [voidOf(10 * MiB), simpleBlock(1, 0, `c${i}`)]));
    return mkvFile([tracks(srtTrack(1)), ...clusters]);
  }

  it('walks in windows of 16 MiB', async () => {
    const file = new CountingFile(largeFile());
    const [track] = await extractEmbeddedSubtitles(file);
    expect(track.rawContent.split('\n').filter((l) => /^c\d$/.test(l))).toEqual(['c0', 'c1', 'c2']);
    expect(file.reads).toEqual([[0, SUBTITLE_WINDOW_BYTES], [file.reads[1][0], file.size]]);
    expect(file.reads[1][1] - file.reads[1][0]).toBeLessThanOrEqual(SUBTITLE_WINDOW_BYTES);
  });

  it('a failed read ends the walk with the events found so far', async () => {
    const file = new CountingFile(largeFile());
    file.failAfter = 1;
    const [track] = await extractEmbeddedSubtitles(file);
    expect(track.rawContent.split('\n').filter((l) => /^c\d$/.test(l))).toEqual(['c0']);
  });

  it('an abort between reads stops reading and answers nothing', async () => {
    const bytes = largeFile();
    const controller = new AbortController();
    const file = new CountingFile(bytes);
    const slice = file.slice.bind(file);
    file.slice = (start: number, end: number) => {
      if (file.reads.length === 1) controller.abort();
      return slice(start, end);
    };
    expect(await extractEmbeddedSubtitles(file, { signal: controller.signal })).toEqual([]);
    expect(file.reads.length).toBe(2);
    const aborted = new CountingFile(bytes);
    expect(await extractEmbeddedSubtitles(aborted, { signal: AbortSignal.abort() })).toEqual([]);
    expect(aborted.reads).toEqual([]);
  });

  it('keeps the events of all tracks up to the total number and stops there', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    // Clusters of 40,000 one-byte events, alternating between two tracks.
    const perCluster = 40_000;
    const clusterCount = Math.ceil((MAX_SUBTITLE_EVENTS + 10) / perCluster);
    const pair = [simpleBlock(1, 0, 'e'), simpleBlock(2, 0, 'e')];
    const clusters = Array.from({ length: clusterCount }, (_, c) =>
      cluster(c * 1000, Array.from({ length: perCluster }, (_, i) => pair[i % 2])));
    try {
      const found = await extractEmbeddedSubtitles(new CountingFile(mkvFile([tracks(srtTrack(1), srtTrack(2)), ...clusters])));
      const counts = found.map((t) => t.rawContent.split('\n').filter((l) => l === 'e').length);
      expect(counts).toEqual([MAX_SUBTITLE_EVENTS / 2, MAX_SUBTITLE_EVENTS / 2]);
      expect(warn).toHaveBeenCalledTimes(1);
    } finally {
      warn.mockRestore();
    }
  });

  it('keeps the events up to the total payload bytes', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const eventBytes = 15 * MiB;
    const count = Math.floor(MAX_SUBTITLE_PAYLOAD_BYTES / eventBytes);
    const blocks = Array.from({ length: count + 1 }, (_, i) => cluster(i * 1000, [simpleBlock(1, 0, new Uint8Array(eventBytes).fill(0x61 + i))]));
    try {
      const [track] = await extractEmbeddedSubtitles(new CountingFile(mkvFile([tracks(srtTrack(1)), ...blocks])));
      const lines = track.rawContent.split('\n').filter((l) => l.length === eventBytes);
      expect(lines.map((l) => l[0])).toEqual(Array.from({ length: count }, (_, i) => String.fromCharCode(0x61 + i)));
    } finally {
      warn.mockRestore();
    }
  });

  it('logs and answers nothing when the scan throws', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const file = { size: 1000, slice: () => { throw new TypeError('broken file'); } };
    try {
      expect(await extractEmbeddedSubtitles(file)).toEqual([]);
    } finally {
      warn.mockRestore();
    }
  });
});
