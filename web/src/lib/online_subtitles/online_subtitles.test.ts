import { describe, expect, it } from 'vitest';
import { cleanSearchTitle } from './search_title';
import { isAllowedServiceUrl } from './service_address';
import { pickIndonesianResults } from './subtitle_service_client';

describe('cleanSearchTitle', () => {
  it.each([
    ['Film.Name.2019.1080p.WEB-DL.x264.mkv', 'Film Name'],
    ['Show_S01E02.720p.HEVC.mkv', 'Show S01E02'],
    ['Show.S01E02.WEB-DL.mkv', 'Show S01E02'],
    ['1917.mkv', ''],
    ['[Group] Title (2020) [BluRay 4K].mkv', 'Group  Title'],
    ['Mr.Robot.S01E01.x265.mp4', 'Mr Robot S01E01'],
    ['NoExtension', 'NoExtension'],
    ['', '']
  ])('%j gives %j', (name, title) => {
    expect(cleanSearchTitle(name)).toBe(title);
  });
});

describe('search answer', () => {
  const entry = (language: string, fileId: number, release?: string) => ({
    attributes: { language, release, download_count: fileId * 10, files: [{ file_id: fileId }] }
  });

  it('seven Indonesian and three English entries give the first five Indonesian ones', () => {
    const data = [entry('en', 1), entry('id', 2), entry('ind', 3), entry('en', 4), entry('id', 5), entry('id', 6),
      entry('en', 7), entry('id', 8), entry('id', 9), entry('ind', 10)];
    expect(pickIndonesianResults({ data }).map((result) => result.fileId)).toEqual([2, 3, 5, 6, 8]);
  });

  it('labels a result by language and release, "Default" when the release is missing', () => {
    expect(pickIndonesianResults({ data: [entry('id', 7, 'Film.2019.WEB'), entry('ind', 8), entry('id', 9, '')] })).toEqual([
      { id: 'os_7', label: '[OS] ID - Film.2019.WEB', fileId: 7, language: 'id', downloads: 70 },
      { id: 'os_8', label: '[OS] IND - Default', fileId: 8, language: 'ind', downloads: 80 },
      { id: 'os_9', label: '[OS] ID - Default', fileId: 9, language: 'id', downloads: 90 }
    ]);
  });

  it.each([
    ['no data list', { message: 'nope' }],
    ['an Indonesian entry without files', { data: [{ attributes: { language: 'id', files: [] } }] }]
  ])('refuses an answer with %s', (_name, answer) => {
    expect(() => pickIndonesianResults(answer)).toThrow();
  });
});

describe('service and download addresses', () => {
  it.each([
    ['https://api.opensubtitles.com', true],
    ['https://www.opensubtitles.com/download/abc/file.srt', true],
    ['http://127.0.0.1:4123/api', true],
    ['http://localhost:8080', true],
    ['http://[::1]:9000/x', true],
    ['http://api.opensubtitles.com', false],
    ['http://127.0.0.1.evil.example', false],
    ['https://user:secret@api.opensubtitles.com', false],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['not a url', false]
  ])('%s allowed: %s', (address, allowed) => {
    expect(isAllowedServiceUrl(address)).toBe(allowed);
  });
});
