// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LogLevel, setLogLevel } from '../log';
import type { TextCue } from '../subtitles/subtitle_cue';
import { TranscriptPanel } from './transcript_panel';

const CUES: TextCue[] = [
  { start: 65, end: 67, text: 'Second <i>line</i>' },
  { start: 3, end: 5, text: 'First line &amp; more' },
  { start: 3700, end: 3702, text: 'Late <script>x</script>' },
];

let logs: string[] = [];

function panel(load: () => Promise<TextCue[]>, delay = 0) {
  const seek = vi.fn();
  const p = new TranscriptPanel({ loadCues: load, subtitleDelay: () => delay, seek });
  document.body.append(p.element);
  const q = (selector: string) => p.element.querySelector(selector) as HTMLElement;
  const rows = () => [...p.element.querySelectorAll('.transcript-row')].map((r) => r.textContent);
  const search = (text: string) => {
    const input = q('.transcript-search') as HTMLInputElement;
    input.value = text;
    input.dispatchEvent(new Event('input'));
  };
  const escape = () => p.element.querySelector('input')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  return { p, q, rows, search, escape, seek };
}

afterEach(() => {
  document.body.replaceChildren();
  delete (globalThis as { __vexilog?: unknown }).__vexilog;
  setLogLevel(LogLevel.SILENT);
  logs = [];
});

describe('transcript panel', () => {
  it('scans, then lists the cues in time order with the delay taken off, counting them', async () => {
    let resolve!: (cues: TextCue[]) => void;
    const { p, q, rows } = panel(() => new Promise((r) => { resolve = r; }), 2);
    const opened = p.open();
    expect(p.element.hidden).toBe(false);
    expect(q('.panel-title').textContent).toBe('Transcript');
    expect((q('.transcript-search') as HTMLInputElement).placeholder).toBe('Search transcript…');
    expect(q('.transcript-count').textContent).toBe('Loading…');
    expect(q('.transcript-list').textContent).toBe('Scanning subtitle stream…');
    resolve(CUES);
    await opened;
    expect(q('.transcript-count').textContent).toBe('3 cues');
    expect(rows()).toEqual(['00:01First line & more', '01:03Second line', '1:01:38Late <script>x</script>']);
    expect(p.element.querySelector('script')).toBeNull();
  });

  it('filters and marks matches, reads "No matches." and clears the search on the first Escape, closing on the second', async () => {
    const { p, q, rows, search, escape } = panel(async () => CUES);
    await p.open();
    search('  LINE ');
    expect(q('.transcript-count').textContent).toBe('2 of 3 matching “LINE”');
    expect([...p.element.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(['line', 'line']);
    search('nothing like it');
    expect(q('.transcript-list').textContent).toBe('No matches.');
    escape();
    expect(p.element.hidden).toBe(false);
    expect(rows()).toHaveLength(3);
    escape();
    expect(p.element.hidden).toBe(true);
  });

  it('logs a failed collection and reads "No cues."', async () => {
    setLogLevel(LogLevel.DEBUG);
    (globalThis as { __vexilog?: unknown }).__vexilog = { error: (_t: string, m: unknown) => logs.push(String(m)), warn: (_t: string, m: unknown) => logs.push(String(m)), info: () => undefined, debug: () => undefined };
    const { p, q } = panel(async () => { throw new Error('engine gone'); });
    await p.open();
    expect(logs).toContain('Failed to load cues for browser');
    expect(q('.transcript-count').textContent).toBe('0 cues');
    expect(q('.transcript-list').textContent).toBe('No cues.');
  });

  it('marks the row under the playhead, scrolls it to the middle when out of view, and seeks on a row click', async () => {
    const { p, q, seek } = panel(async () => CUES, 1);
    await p.open();
    const list = q('.transcript-list');
    const rowEls = [...list.querySelectorAll('.transcript-row')] as HTMLElement[];
    rowEls.forEach((row, i) => Object.defineProperties(row, { offsetTop: { value: i * 300 }, offsetHeight: { value: 20 } }));
    Object.defineProperty(list, 'clientHeight', { value: 200 });
    p.timeUpdate(2);
    expect(rowEls.map((r) => r.classList.contains('active'))).toEqual([true, false, false]);
    expect(list.scrollTop).toBe(0);
    p.timeUpdate(64.5);
    expect(rowEls.map((r) => r.classList.contains('active'))).toEqual([false, true, false]);
    expect(list.scrollTop).toBe(300 - 100 + 10);
    rowEls[0].querySelector('.transcript-text')!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(seek).toHaveBeenCalledWith(2);
    expect(p.element.hidden).toBe(true);
  });

  it('seeks to 0 for a cue that starts within the delay, and ignores cues arriving after a close', async () => {
    let resolve!: (cues: TextCue[]) => void;
    const { p, rows } = panel(() => new Promise((r) => { resolve = r; }), 5);
    const opened = p.open();
    p.close();
    resolve(CUES);
    await opened;
    expect(rows()).toEqual([]);
    const again = panel(async () => CUES, 5);
    await again.p.open();
    (again.p.element.querySelector('.transcript-row') as HTMLElement).click();
    expect(again.seek).toHaveBeenCalledWith(0);
  });
});
