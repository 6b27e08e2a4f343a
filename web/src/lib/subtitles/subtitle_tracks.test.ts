import { describe, expect, it } from 'vitest';
import type { MediaEntry } from '$lib/store/types';
import { readSiblingSubtitleTracks, siblingSubtitleEntries, subtitleExtension } from './subtitle_tracks';
import { formatOffset, stepOffset } from './subtitle_offset';

function entry(name: string, extra: Partial<MediaEntry> = {}): MediaEntry {
  return {
    fileHndl: null, file: new File([`text of ${name}`], name), path: `/media/${name}`, name, requiresRelink: false,
    isAudio: false, addedAt: 0, fileKey: name, isNativePath: false, ...extra
  };
}

describe('sibling subtitle files', () => {
  const subs = ['Film.id.srt', 'Film.srt', 'Film 2.srt', 'film.srt', 'Other.srt'].map((name) => entry(name));

  it.each([
    ['Film.mkv', ['Film.id.srt', 'Film.srt', 'Film 2.srt']],
    ['Film 2.mp4', ['Film 2.srt']],
    ['NoDot', ['Film.id.srt', 'Film.srt', 'Film 2.srt', 'film.srt', 'Other.srt']]
  ])('%s takes %j', (medium, names) => {
    expect(siblingSubtitleEntries(medium, subs).map((sub) => sub.name)).toEqual(names);
  });

  it('leaves out files that need relinking and files that read as empty', async () => {
    const list = [entry('Film.srt'), entry('Film.en.srt', { requiresRelink: true }), entry('Film.ass', { file: new File([], 'Film.ass') })];
    const tracks = await readSiblingSubtitleTracks('Film.mkv', list);
    expect(tracks).toEqual([
      { id: 'local_/media/Film.srt', label: '[Lokal] Film.srt', kind: 'file', codec: 'srt', rawContent: 'text of Film.srt' }
    ]);
  });

  it.each([
    ['a.SRT', 'srt'],
    ['show.en.Ass', 'ass'],
    ['noext', 'noext'],
    ['trailing.', 'srt']
  ])('%s has the format word %s', (name, word) => {
    expect(subtitleExtension(name)).toBe(word);
  });
});

describe('subtitle offset buttons', () => {
  it('three "+0.1s" presses give exactly 0.3', () => {
    let offset = 0;
    for (let i = 0; i < 3; i++) offset = stepOffset(offset, 0.1);
    expect(offset).toBe(0.3);
    expect(formatOffset(offset)).toBe('+0.3s');
  });

  it.each([
    [0, -0.5, -0.5, '-0.5s'],
    [-1.7, 0.5, -1.2, '-1.2s'],
    [0.1, -0.1, 0, '0.0s'],
    [2.3, null, 0, '0.0s']
  ])('%s with step %s gives %s', (start, step, result, text) => {
    expect(stepOffset(start, step)).toBe(result);
    expect(formatOffset(stepOffset(start, step))).toBe(text);
  });
});
