import { describe, expect, it } from 'vitest';
import { ID } from '$lib/matroska/ebml_ids';
import { concat, el, sizeBytes, textEl, uintEl, unknownSize } from '$lib/matroska/test_support/ebml_builder';
import { mkvFile, trackEntry, tracks } from '$lib/matroska/test_support/mkv_builder';
import { probeMatroskaTracks } from './matroska_track_summary';

const videoEntry = (codec: string, width: number, height: number) =>
  el(ID.TrackEntry, [
    uintEl(ID.TrackNumber, 1), uintEl(ID.TrackType, 1), textEl(ID.CodecID, codec),
    el(ID.CodecPrivate, [Uint8Array.from([1, 2, 3])]),
    el(0xe0, [uintEl(0xb0, width), uintEl(0xba, height)])
  ]);
const audioEntry = (num: number, codec: string, channels?: number, extra: { name?: string; lang?: string } = {}) =>
  el(ID.TrackEntry, [
    uintEl(ID.TrackNumber, num), uintEl(ID.TrackType, 2), textEl(ID.CodecID, codec),
    extra.name !== undefined ? textEl(ID.Name, extra.name) : [],
    extra.lang !== undefined ? textEl(ID.Language, extra.lang) : [],
    channels !== undefined ? el(0xe1, [uintEl(0x9f, channels)]) : []
  ]);

describe('probeMatroskaTracks', () => {
  it('summarises the first video, every audio and every subtitle track', () => {
    const file = mkvFile([
      el(ID.Info, [uintEl(ID.TimestampScale, 1_000_000)]),
      tracks(
        videoEntry('V_MPEG4/ISO/AVC', 1920, 1080),
        audioEntry(2, 'A_AC3', 6, { name: 'Surround', lang: 'eng' }),
        audioEntry(3, 'A_AAC'),
        trackEntry(4, 17, 'S_TEXT/UTF8', { name: 'Indonesia', lang: 'ind' }),
        trackEntry(5, 1, 'V_VP9')
      )
    ]);
    const summary = probeMatroskaTracks(file);
    expect(summary.video).toEqual({ trackNum: 1, codecId: 'V_MPEG4/ISO/AVC', width: 1920, height: 1080, codecPrivate: Uint8Array.from([1, 2, 3]) });
    expect(summary.audioTracks).toEqual([
      { trackNum: 2, codecId: 'A_AC3', channels: 6, sampleRate: 48000, name: 'Surround', lang: 'eng' },
      { trackNum: 3, codecId: 'A_AAC', channels: 2, sampleRate: 48000, name: '', lang: '' }
    ]);
    expect(summary.audio).toBe(summary.audioTracks[0]);
    expect(summary.subtitles).toEqual([{ trackNum: 4, codecId: 'S_TEXT/UTF8', name: 'Indonesia', lang: 'ind' }]);
  });

  const empty = { video: null, audio: null, audioTracks: [], subtitles: [] };
  const oneAudio = tracks(audioEntry(1, 'A_OPUS'));
  const opus = { ...empty, audioTracks: [{ trackNum: 1, codecId: 'A_OPUS', channels: 2, sampleRate: 48000, name: '', lang: '' }] };
  opus.audio = opus.audioTracks[0] as never;
  const cases: Array<[string, Uint8Array, unknown]> = [
    ['no Tracks element', mkvFile([el(ID.Info, [])]), empty],
    ['Tracks of size 0', mkvFile([el(ID.Tracks, [])]), empty],
    ['element of unknown size before Tracks is taken as its number and runs past', mkvFile([el(ID.Cluster, [new Uint8Array(4)], unknownSize(8)), oneAudio]), empty],
    ['Segment of unknown size is entered', concat(el(0x1a45dfa3, []), el(ID.Segment, [oneAudio, new Uint8Array(16)], unknownSize(8))), opus],
    ['first byte below 0x10 ends the scan', concat(new Uint8Array([0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0]), oneAudio), empty],
    ['size byte 0 ends the scan', concat(Uint8Array.from([0xec, 0x00]), new Uint8Array(10), oneAudio), empty],
    ['missing track type is ignored', mkvFile([tracks(el(ID.TrackEntry, [uintEl(ID.TrackNumber, 1), textEl(ID.CodecID, 'V_VP9')]))]), empty],
    ['garbage', Uint8Array.from({ length: 64 }, (_, i) => (i * 37) & 255), empty]
  ];
  it.each(cases)('%s', (_name, bytes, expected) => {
    expect(probeMatroskaTracks(bytes)).toEqual(expected);
  });

  it('a TrackEntry whose declared size runs past the buffer still yields the children inside it', () => {
    const entry = concat(
      Uint8Array.from([0xae]), sizeBytes(500, 2),
      uintEl(ID.TrackNumber, 7), uintEl(ID.TrackType, 2), textEl(ID.CodecID, 'A_DTS')
    );
    const file = concat(el(ID.Segment, [concat(Uint8Array.from([0x16, 0x54, 0xae, 0x6b]), sizeBytes(600, 2), entry)], unknownSize(8)));
    expect(probeMatroskaTracks(file).audio?.codecId).toBe('A_DTS');
  });
});
