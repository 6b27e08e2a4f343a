// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';

describe('recordWatchProgress', () => {
  it('loads the stored history, queues unforced records and writes forced ones at once', async () => {
    localStorage.setItem('tl_history', JSON.stringify([{ path: 'old.mkv', timestamp: 30, date: 5, duration: 100 }]));
    vi.resetModules();
    const { recordWatchProgress, getResumePoint } = await import('./watch_progress');
    expect(getResumePoint('old.mkv')).toBe(30);

    recordWatchProgress({ path: 'new.mkv', size: 10, lastModified: 20 }, 12, 600);
    expect(JSON.parse(localStorage.getItem('tl_history')!)).toHaveLength(1);

    recordWatchProgress('old.mkv', 31, 100, true);
    const stored = JSON.parse(localStorage.getItem('tl_history')!);
    expect(stored.map((entry: { fileKey: string; position: number }) => [entry.fileKey, entry.position])).toEqual([
      ['new.mkv::10::20', 12],
      ['old.mkv', 31]
    ]);
    expect(getResumePoint({ path: 'new.mkv', size: 10, lastModified: 20 })).toBe(12);
  });
});
