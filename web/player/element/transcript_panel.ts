// The transcript panel a click on the caption opens: every cue of the active text track as a row
// (time and text), a search that filters and marks the rows, the row under the playhead kept in
// view, and a click on a row seeking there.
import { createLogger } from '../log';
import type { TextCue } from '../subtitles/subtitle_cue';
import { activeCueIndex, appendCueText, cueMatches, formatCueTime } from './transcript_text';

const log = createLogger('VexiElement');

export interface TranscriptHost {
  /** Every cue of the active text track (the controller collects them from the file). */
  loadCues(): Promise<TextCue[]>;
  subtitleDelay(): number;
  seek(seconds: number): void;
}

export class TranscriptPanel {
  readonly element: HTMLElement;
  private readonly search: HTMLInputElement;
  private readonly count: HTMLElement;
  private readonly list: HTMLElement;
  private cues: TextCue[] = [];
  private rows = new Map<number, HTMLElement>();
  private activeIndex = -1;
  private generation = 0;
  private loading = false;

  constructor(private readonly host: TranscriptHost) {
    const doc = document;
    this.element = doc.createElement('div');
    this.element.className = 'transcript-panel';
    this.element.hidden = true;
    this.element.setAttribute('role', 'dialog');
    this.element.setAttribute('aria-label', 'Transcript');
    const head = doc.createElement('div');
    head.className = 'transcript-head';
    const title = doc.createElement('div');
    title.className = 'panel-title';
    title.textContent = 'Transcript';
    const close = doc.createElement('button');
    close.type = 'button';
    close.className = 'transcript-close';
    close.setAttribute('aria-label', 'Close');
    close.textContent = '×';
    close.addEventListener('click', () => this.close());
    head.append(title, close);
    this.search = doc.createElement('input');
    this.search.type = 'search';
    this.search.className = 'transcript-search';
    this.search.placeholder = 'Search transcript…';
    this.search.addEventListener('input', () => this.render());
    this.count = doc.createElement('div');
    this.count.className = 'transcript-count';
    this.list = doc.createElement('div');
    this.list.className = 'transcript-list';
    this.list.addEventListener('click', (event) => this.rowClick(event));
    this.element.append(head, this.search, this.count, this.list);
    this.element.addEventListener('keydown', (event) => this.keydown(event));
  }

  get isOpen(): boolean {
    return !this.element.hidden;
  }

  /** Opens the panel and collects the cues of the active track. */
  async open(): Promise<void> {
    if (this.isOpen) return;
    const generation = ++this.generation;
    this.element.hidden = false;
    this.loading = true;
    this.cues = [];
    this.render();
    let cues: TextCue[] = [];
    try {
      cues = await this.host.loadCues();
    } catch (error) {
      log.warn('Failed to load cues for browser', error);
    }
    if (generation !== this.generation) return;
    this.loading = false;
    this.cues = [...cues].sort((a, b) => a.start - b.start);
    this.render();
    this.search.focus({ preventScroll: true });
  }

  close(): void {
    this.generation++;
    this.loading = false;
    this.element.hidden = true;
  }

  /** Marks the row under the playhead and scrolls it to the middle when it is out of view. */
  timeUpdate(time: number): void {
    if (!this.isOpen || this.loading) return;
    const index = activeCueIndex(this.cues, time, this.host.subtitleDelay());
    if (index === this.activeIndex) return;
    this.rows.get(this.activeIndex)?.classList.remove('active');
    this.activeIndex = index;
    const row = this.rows.get(index);
    if (!row) return;
    row.classList.add('active');
    const list = this.list;
    const top = row.offsetTop;
    if (top < list.scrollTop || top + row.offsetHeight > list.scrollTop + list.clientHeight) {
      list.scrollTop = top - list.clientHeight / 2 + row.offsetHeight / 2;
    }
  }

  private render(): void {
    const doc = this.list.ownerDocument;
    this.rows.clear();
    this.activeIndex = -1;
    if (this.loading) {
      this.count.textContent = 'Loading…';
      const note = doc.createElement('div');
      note.className = 'transcript-note';
      note.textContent = 'Scanning subtitle stream…';
      this.list.replaceChildren(note);
      return;
    }
    const query = this.search.value.trim();
    const delay = this.host.subtitleDelay();
    const rows: HTMLElement[] = [];
    this.cues.forEach((cue, index) => {
      if (!cueMatches(cue.text, query)) return;
      const row = doc.createElement('div');
      row.className = 'transcript-row';
      row.dataset.index = String(index);
      const time = doc.createElement('span');
      time.className = 'transcript-time';
      time.textContent = formatCueTime(cue.start - delay);
      const text = doc.createElement('span');
      text.className = 'transcript-text';
      appendCueText(doc, text, cue.text, query);
      row.append(time, text);
      this.rows.set(index, row);
      rows.push(row);
    });
    const n = this.cues.length;
    this.count.textContent = query ? `${rows.length} of ${n} matching “${query}”` : `${n} cues`;
    if (rows.length === 0) {
      const note = doc.createElement('div');
      note.className = 'transcript-note';
      note.textContent = n === 0 ? 'No cues.' : 'No matches.';
      this.list.replaceChildren(note);
    } else {
      this.list.replaceChildren(...rows);
    }
  }

  private rowClick(event: Event): void {
    const row = (event.target as Element | null)?.closest?.('.transcript-row') as HTMLElement | null;
    const cue = row ? this.cues[Number(row.dataset.index)] : undefined;
    if (!cue) return;
    this.host.seek(Math.max(0, cue.start - this.host.subtitleDelay()));
    this.close();
  }

  private keydown(event: KeyboardEvent): void {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    if (this.search.value !== '') {
      this.search.value = '';
      this.render();
    } else {
      this.close();
    }
  }
}
