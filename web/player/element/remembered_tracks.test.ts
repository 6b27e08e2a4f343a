import { afterEach, describe, expect, it } from 'vitest';
import { LogLevel, setLogLevel } from '../log';
import { RememberedTracks, trackForLanguage, type TrackChooser } from './remembered_tracks';

const TRACKS = [
  { id: 1, language: 'eng' }, { id: 2, language: 'en-GB' }, { id: 3, language: 'pt_BR' }, { id: 4, language: 'fr' }, { id: 5 },
  { id: 6, language: 'und' },
];

describe('trackForLanguage', () => {
  it.each([
    ['en-GB', 2, 'the exact language before an earlier two-letter match'],
    ['en-US', 1, 'the first track of the same two letters'],
    ['pt-PT', 3, 'two letters before "_" as well as "-"'],
    ['FR', 4, 'two letters in any case'],
    ['de', null, 'no track of the language'],
    ['und', null, '"und" even where a track says so'],
    ['unknown', null, '"unknown"'],
    ['mis', null, '"mis"'],
    ['zxx', null, '"zxx"'],
    ['', null, 'an empty value (subtitles off)'],
  ] as Array<[string, number | null, string]>)('%s gives track %s: %s', (stored, id) => {
    expect(trackForLanguage(TRACKS, stored)?.id ?? null).toBe(id);
  });
});

function chooser(audio: Array<{ id: number; language?: string }>, subtitles: Array<{ id: number; language?: string }>) {
  const picked: string[] = [];
  let activeAudio = audio[0] ?? null;
  const player: TrackChooser & { picked: string[] } = {
    picked,
    getAudioTracks: () => audio,
    getSubtitleTracks: () => subtitles,
    getActiveAudioTrack: () => activeAudio,
    selectAudioTrack: (id) => {
      picked.push(`audio ${id}`);
      activeAudio = audio.find((t) => t.id === id) ?? activeAudio;
      return true;
    },
    selectSubtitleTrack: (id) => {
      picked.push(`subtitle ${id}`);
      return true;
    },
  };
  return player;
}

afterEach(() => {
  delete (globalThis as { __vexilog?: unknown }).__vexilog;
  setLogLevel(LogLevel.SILENT);
});

describe('RememberedTracks over the element’s life', () => {
  it('restores each language once, on the first medium that has it, and never one chosen with a key', () => {
    const remembered = new RememberedTracks();
    const early = chooser([{ id: 1, language: 'en' }, { id: 2, language: 'fr' }], [{ id: 3, language: 'ja' }]);
    remembered.restore(early);
    expect(early.picked).toEqual([]);
    remembered.setStored('fr', 'de');
    const first = chooser([{ id: 1, language: 'en' }, { id: 2, language: 'fr' }], [{ id: 3, language: 'ja' }]);
    remembered.restore(first);
    expect(first.picked).toEqual(['audio 2']);
    const second = chooser([{ id: 1, language: 'en' }, { id: 2, language: 'fr' }], [{ id: 3, language: 'de-AT' }]);
    remembered.restore(second);
    expect(second.picked).toEqual(['subtitle 3']);
    const third = chooser([{ id: 1, language: 'en' }, { id: 2, language: 'fr' }], [{ id: 3, language: 'de' }]);
    remembered.restore(third);
    expect(third.picked).toEqual([]);

    const keyed = new RememberedTracks();
    keyed.setStored('fr', 'de');
    keyed.chosen('subtitle');
    const after = chooser([{ id: 1, language: 'fr' }, { id: 2, language: 'en' }], [{ id: 3, language: 'de' }]);
    keyed.restore(after);
    expect(after.picked).toEqual([]);
  });

  it('logs a failure and restores nothing after it', () => {
    const logs: string[] = [];
    setLogLevel(LogLevel.DEBUG);
    (globalThis as { __vexilog?: unknown }).__vexilog = { error: (_t: string, m: unknown) => logs.push(String(m)), warn: (_t: string, m: unknown) => logs.push(String(m)), info: () => {}, debug: () => {} };
    const remembered = new RememberedTracks();
    remembered.setStored('fr', 'de');
    const broken = chooser([{ id: 1, language: 'en' }], [{ id: 3, language: 'de' }]);
    broken.selectSubtitleTrack = () => { throw new Error('engine gone'); };
    remembered.restore(broken);
    expect(logs).toContain('restoring remembered tracks failed');
    const next = chooser([{ id: 1, language: 'en' }, { id: 2, language: 'fr' }], [{ id: 3, language: 'de' }]);
    remembered.restore(next);
    expect(next.picked).toEqual([]);
  });
});
