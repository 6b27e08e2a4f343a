import { describe, expect, it } from 'vitest';
import { DEFAULT_ASS_HEADER, formatAssTime, formatSrtTime, rebuildSubtitleTrack } from './subtitle_rebuild';
import type { SubtitleTrackInfo } from './matroska_tracks';
import { NO_ENCODING } from './content_encoding';

const EVENTS = '[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n';

function track(extra: Partial<SubtitleTrackInfo>): SubtitleTrackInfo {
  return { trackNum: 3, codecId: 'S_TEXT/ASS', isAss: true, name: '', lang: '', codecPrivate: '', encoding: NO_ENCODING, events: [], ...extra };
}

describe('subtitle times', () => {
  it.each([
    [0, '0:00:00.00', '00:00:00,000'],
    [1509, '0:00:01.50', '00:00:01,509'],
    [-40, '0:00:00.00', '00:00:00,000'],
    [36_000_000 + 61_999, '10:01:01.99', '10:01:01,999']
  ])('%i ms', (ms, ass, srt) => {
    expect(formatAssTime(ms)).toBe(ass);
    expect(formatSrtTime(ms)).toBe(srt);
  });
});

describe('rebuildSubtitleTrack', () => {
  it.each([
    ['empty CodecPrivate gets the default header and events section', '', `${DEFAULT_ASS_HEADER}${EVENTS}`],
    ['a header without [Events] gets a line break and the section', '[Script Info]\nTitle: x', `[Script Info]\nTitle: x\n${EVENTS}`],
    ['a header with [Events] gets only a final line break', `[Script Info]\n\n${EVENTS.trimEnd()}`, `[Script Info]\n\n${EVENTS}`]
  ])('ASS header: %s', (_name, codecPrivate, header) => {
    expect(rebuildSubtitleTrack(track({ codecPrivate }), 1).rawContent).toBe(header);
  });

  it('turns ASS block payloads into Dialogue lines', () => {
    const rebuilt = rebuildSubtitleTrack(track({
      codecPrivate: EVENTS,
      events: [
        { startMs: 1500, endMs: 4500, payload: '7,0,Default,,0,0,0,,Hi' },
        { startMs: 5000, endMs: 6000, payload: '8, ,Sign,,0,0,0,,a,b' },
        { startMs: 7000, endMs: 8000, payload: 'no commas' }
      ]
    }), 1);
    expect(rebuilt.rawContent).toBe(`${EVENTS}Dialogue: 0,0:00:01.50,0:00:04.50,Default,,0,0,0,,Hi\n` +
      'Dialogue: 0,0:00:05.00,0:00:06.00,Sign,,0,0,0,,a,b\nDialogue: 0,0:00:07.00,0:00:08.00,no commas');
  });

  it('numbers SRT events and separates them by an empty line', () => {
    const rebuilt = rebuildSubtitleTrack(track({
      codecId: 'S_TEXT/UTF8', isAss: false,
      events: [{ startMs: 2000, endMs: 3000, payload: 'B' }, { startMs: 1000, endMs: 2000, payload: 'A\nline' }]
    }), 1);
    expect(rebuilt.rawContent).toBe('1\n00:00:01,000 --> 00:00:02,000\nA\nline\n\n2\n00:00:02,000 --> 00:00:03,000\nB\n');
    expect(rebuildSubtitleTrack(track({ isAss: false }), 1).rawContent).toBe('');
  });

  it.each([
    [{ name: 'English', lang: 'eng', isAss: false }, 1, '[Embedded] English - ENG (SRT)'],
    [{ name: '', lang: 'ind' }, 1, '[Embedded] IND (ASS)'],
    [{ name: 'Signs', lang: '' }, 1, '[Embedded] Signs (ASS)'],
    [{}, 2, '[Embedded] Track 2 (ASS)']
  ])('label of %j', (extra, place, label) => {
    const rebuilt = rebuildSubtitleTrack(track(extra), place);
    expect([rebuilt.id, rebuilt.label]).toEqual([`embedded_${place}`, label]);
  });
});
