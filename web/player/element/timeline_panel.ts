// The timeline panel the `t` key opens: a strip of thumbnails evenly spaced over the whole
// medium, each with its time, the one under the playhead marked, a click seeking there. The
// controller's preview pipeline makes the thumbnails while the panel is open; closing the panel
// stops it and gives the pictures' memory back. Once a medium with a picture has loaded, the
// next `t` is got ready (`TimelinePreparation`).
import { createLogger } from '../log';
import { idleTurn } from '../controller/idle_turn';
import type { PreviewPicture, PreviewPipeline, PreviewThumbnail } from '../controller/preview_pipeline';
import { TimelinePreparation, type PreparationHost } from './timeline_preparation';
import { MAX_THUMBNAIL_WIDTH, slotAt, thumbnailSize, timelineSlots, type TimelineSlot } from './timeline_layout';
import { formatCueTime } from './transcript_text';

const log = createLogger('VexiElement');

/**
 * Cells put into the strip per idle moment of the page: the strip's style and layout for them
 * then come with the next frames' own, a few cells at a time. The 16 made, put in and laid out
 * (a read of the playhead cell's place) in one task took 78 ms of a busy page's thread.
 */
const CELLS_PER_TURN = 4;

export interface TimelineHost extends PreparationHost {
  currentTime(): number;
  seek(seconds: number): void;
}

/** Draws a thumbnail's picture (turned by `rotation` degrees clockwise) and closes a bitmap at once. */
export function drawPicture(canvas: HTMLCanvasElement, picture: PreviewPicture, rotation: number): void {
  try {
    const context = canvas.getContext('2d');
    if (!context) return;
    let image: CanvasImageSource;
    if (picture.kind === 'bitmap') image = picture.bitmap;
    else {
      const data = new ImageData(new Uint8ClampedArray(picture.data), picture.width, picture.height);
      if (rotation === 0) {
        context.putImageData(data, 0, 0);
        return;
      }
      const flat = document.createElement('canvas');
      flat.width = picture.width;
      flat.height = picture.height;
      flat.getContext('2d')?.putImageData(data, 0, 0);
      image = flat;
    }
    context.save();
    context.translate(canvas.width / 2, canvas.height / 2);
    context.rotate((rotation * Math.PI) / 180);
    const turned = rotation === 90 || rotation === 270;
    const w = turned ? canvas.height : canvas.width;
    const h = turned ? canvas.width : canvas.height;
    context.drawImage(image, -w / 2, -h / 2, w, h);
    context.restore();
  } catch (error) {
    log.warn('Drawing a thumbnail failed', error);
  } finally {
    if (picture.kind === 'bitmap') picture.bitmap.close();
  }
}

export class TimelinePanel {
  readonly element: HTMLElement;
  private readonly strip: HTMLElement;
  private readonly note: HTMLElement;
  private slots: TimelineSlot[] = [];
  private cells: HTMLButtonElement[] = [];
  private pipeline: PreviewPipeline | null = null;
  private activeIndex = -1;
  private generation = 0;
  /** Thumbnails handed over and not drawn yet: they are drawn together in the page's next idle moment. */
  private undrawn: Array<{ thumbnail: PreviewThumbnail; rotation: number }> = [];
  private drawing: Promise<void> | null = null;
  private scrolling: Promise<void> | null = null;
  private readonly preparation: TimelinePreparation;

  constructor(private readonly host: TimelineHost) {
    this.preparation = new TimelinePreparation(host);
    const doc = document;
    this.element = doc.createElement('div');
    this.element.className = 'timeline-panel';
    this.element.hidden = true;
    this.element.setAttribute('role', 'dialog');
    this.element.setAttribute('aria-label', 'Timeline');
    const head = doc.createElement('div');
    head.className = 'timeline-head';
    const title = doc.createElement('div');
    title.className = 'panel-title';
    title.textContent = 'Timeline';
    const close = doc.createElement('button');
    close.type = 'button';
    close.className = 'timeline-close';
    close.setAttribute('aria-label', 'Close');
    close.textContent = '×';
    close.addEventListener('click', () => this.close());
    head.append(title, close);
    this.note = doc.createElement('div');
    this.note.className = 'timeline-note';
    this.note.hidden = true;
    this.strip = doc.createElement('div');
    this.strip.className = 'timeline-strip';
    this.strip.addEventListener('click', (event) => this.cellClick(event));
    this.element.append(head, this.note, this.strip);
  }

  get isOpen(): boolean {
    return !this.element.hidden;
  }

  toggle(): void {
    if (this.isOpen) this.close();
    else void this.open();
  }

  /** Opens the panel and fills the strip; a second call while open does nothing. */
  async open(): Promise<void> {
    if (this.isOpen) return;
    this.element.hidden = false;
    await this.fill();
  }

  /** A medium with a picture loaded: the next `t` is got ready. */
  mediumLoaded(): void {
    this.preparation.mediumLoaded();
  }

  /** Playback seeks, lands, starts or changes its rate: the next `t`'s preparation gives way to it. */
  playbackStirred(): void {
    this.preparation.playbackStirred();
  }

  /** The medium is gone: the panel closes and what waits for the next `t` ends. */
  reset(): void {
    this.close();
    this.preparation.reset();
  }

  /** Lays the strip out again once the medium's length is known (it may come after opening). */
  durationChange(): void {
    if (this.isOpen && this.slots.length === 0) void this.fill();
  }

  close(): void {
    const wasOpen = this.isOpen;
    this.generation++;
    this.stopPipeline();
    this.element.hidden = true;
    this.clearStrip();
    // The next `t`'s pipeline, once playback has had its moment: making its engine instance is
    // a task of about 60 ms, which cost playback a frame when it came at the end of a fill.
    if (wasOpen) this.preparation.panelClosed();
  }

  /** Marks the thumbnail under the playhead. */
  timeUpdate(time: number): void {
    if (!this.isOpen) return;
    const index = slotAt(this.slots, time);
    if (index === this.activeIndex) return;
    this.cells[this.activeIndex]?.classList.remove('active');
    this.cells[this.activeIndex]?.removeAttribute('aria-current');
    this.activeIndex = index;
    const cell = this.cells[index];
    if (!cell) return;
    cell.classList.add('active');
    cell.setAttribute('aria-current', 'true');
    this.scrollSoon();
  }

  /**
   * Scrolls the marked thumbnail into view in the page's next idle moment, once the browser has
   * laid the strip out: its place read in the task of a change would lay the strip out there.
   */
  private scrollSoon(): void {
    this.scrolling ??= idleTurn().then(() => {
      this.scrolling = null;
      const cell = this.cells[this.activeIndex];
      if (!cell?.isConnected || !this.isOpen) return;
      const strip = this.strip;
      if (cell.offsetLeft < strip.scrollLeft || cell.offsetLeft + cell.offsetWidth > strip.scrollLeft + strip.clientWidth) {
        strip.scrollLeft = cell.offsetLeft - (strip.clientWidth - cell.offsetWidth) / 2;
      }
    });
  }

  /** Puts the cells into the strip, `CELLS_PER_TURN` in each of the page's idle moments. */
  private async placeCells(generation: number): Promise<void> {
    const cells = this.cells;
    for (let i = 0; i < cells.length; i += CELLS_PER_TURN) {
      await idleTurn();
      if (generation !== this.generation) return;
      this.strip.append(...cells.slice(i, i + CELLS_PER_TURN));
    }
    this.scrollSoon();
  }

  private async fill(): Promise<void> {
    const generation = ++this.generation;
    this.stopPipeline();
    this.clearStrip();
    const spare = this.preparation.take();
    const pipeline = spare?.pipeline ?? this.host.createPipeline(MAX_THUMBNAIL_WIDTH, spare?.worker);
    if (!pipeline) {
      spare?.worker.close();
      this.showNote('No pictures to show for this medium.');
      return;
    }
    this.pipeline = pipeline;
    this.showNote('Loading…');
    const medium = await pipeline.open();
    if (generation !== this.generation) {
      pipeline.stop();
      return;
    }
    const duration = this.host.duration() > 0 ? this.host.duration() : medium?.duration ?? 0;
    this.slots = timelineSlots(duration);
    if (this.slots.length === 0) {
      this.stopPipeline();
      this.showNote(medium ? 'The length of this medium is not known yet.' : 'No pictures to show for this medium.');
      return;
    }
    this.note.hidden = true;
    const rotation = medium?.rotation ?? 0;
    const size = thumbnailSize(medium?.width ?? 0, medium?.height ?? 0);
    const turned = rotation === 90 || rotation === 270;
    this.cells = this.slots.map((slot, i) => this.makeCell(slot, i, turned ? size.height : size.width, turned ? size.width : size.height));
    this.activeIndex = -1;
    this.timeUpdate(this.host.currentTime());
    // Busy while cells are still to be put in or drawn, so assistive tools (and tests) wait for the whole strip.
    this.strip.setAttribute('aria-busy', 'true');
    // Thumbnails that come before their cell is in the strip are drawn on its canvas all the same.
    const placed = this.placeCells(generation);
    if (medium) {
      await pipeline.generate(this.slots.map((slot) => slot.time), (thumbnail) => {
        if (generation === this.generation) this.drawSoon(thumbnail, rotation);
        else if (thumbnail.picture?.kind === 'bitmap') thumbnail.picture.bitmap.close();
      });
    }
    await placed;
    await this.drawing;
    if (generation !== this.generation) return;
    this.stopPipeline();
    // What the pipeline could not make stays a time without a picture.
    for (const cell of this.cells) cell.classList.replace('pending', 'missing');
    this.strip.removeAttribute('aria-busy');
  }

  private stopPipeline(): void {
    this.pipeline?.stop();
    this.pipeline = null;
  }

  private makeCell(slot: TimelineSlot, index: number, width: number, height: number): HTMLButtonElement {
    const cell = document.createElement('button');
    cell.type = 'button';
    cell.className = 'timeline-thumb pending';
    cell.dataset.slot = String(index);
    cell.setAttribute('aria-label', `Go to ${formatCueTime(slot.time)}`);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const label = document.createElement('span');
    label.className = 'timeline-time';
    label.textContent = formatCueTime(slot.time);
    cell.append(canvas, label);
    return cell;
  }

  /**
   * Draws the thumbnail in the page's next idle moment, with the others that came before it: a
   * draw and the strip's new styles as their own task, arriving with the worker's message, could
   * come just before one of playback's draws and delay it.
   */
  private drawSoon(thumbnail: PreviewThumbnail, rotation: number): void {
    this.undrawn.push({ thumbnail, rotation });
    this.drawing ??= idleTurn().then(() => {
      this.drawing = null;
      for (const { thumbnail, rotation } of this.undrawn.splice(0)) this.show(thumbnail, rotation);
    });
  }

  private show(thumbnail: PreviewThumbnail, rotation: number): void {
    const cell = this.cells[thumbnail.slot];
    const canvas = cell?.querySelector('canvas');
    if (!cell || !canvas) {
      if (thumbnail.picture?.kind === 'bitmap') thumbnail.picture.bitmap.close();
      return;
    }
    cell.classList.remove('pending');
    if (thumbnail.picture) {
      drawPicture(canvas, thumbnail.picture, rotation);
      cell.classList.add('shown');
    } else if (thumbnail.sameAsSlot !== undefined) {
      const source = this.cells[thumbnail.sameAsSlot]?.querySelector('canvas');
      if (source) canvas.getContext('2d')?.drawImage(source, 0, 0);
      cell.classList.add('shown');
    } else {
      cell.classList.add('missing');
    }
  }

  private cellClick(event: Event): void {
    const cell = (event.target as HTMLElement | null)?.closest?.('.timeline-thumb') as HTMLElement | null;
    const slot = this.slots[Number(cell?.dataset.slot)];
    if (!slot) return;
    this.host.seek(slot.time);
    this.timeUpdate(slot.time);
  }

  private showNote(text: string): void {
    this.note.textContent = text;
    this.note.hidden = false;
  }

  private clearStrip(): void {
    for (const { thumbnail } of this.undrawn.splice(0)) {
      if (thumbnail.picture?.kind === 'bitmap') thumbnail.picture.bitmap.close();
    }
    // Zero-sized canvases give their pixel memory back at once (those of cells not put in yet too).
    for (const canvas of this.cells.flatMap((cell) => [...cell.querySelectorAll('canvas')])) {
      canvas.width = 0;
      canvas.height = 0;
    }
    this.strip.replaceChildren();
    this.strip.removeAttribute('aria-busy');
    this.cells = [];
    this.slots = [];
    this.activeIndex = -1;
  }
}
