// The "Stats for nerds" panel: label and value rows, refreshed every 500 ms
// while it is open, over a graph of the source's last 60 read-speed samples.
import { formatSpeed, type StatRow } from '../controller/player_stats';

const REFRESH_MS = 500;
const SPEED_SAMPLES = 60;
const GRAPH_HEIGHT = 20;

export interface StatsSource {
  rows(): StatRow[];
  /** The source's read speed in bytes per second; null without a source. */
  readSpeed(): number | null;
}

/** The area under the samples, scaled to the highest, the newest at the right edge. */
function speedGraphPath(samples: number[]): string {
  if (samples.length === 0) return '';
  const peak = Math.max(...samples, 1);
  const first = SPEED_SAMPLES - samples.length;
  const points = samples.map((speed, i) => `L${first + i} ${(GRAPH_HEIGHT - (speed / peak) * GRAPH_HEIGHT).toFixed(2)}`);
  return `M${first} ${GRAPH_HEIGHT} ${points.join(' ')} L${first + samples.length - 1} ${GRAPH_HEIGHT} Z`;
}

export class StatsPanel {
  readonly element: HTMLElement;
  private readonly rows: HTMLElement;
  private readonly disk: HTMLElement;
  private readonly speed: HTMLElement;
  private readonly graph: SVGPathElement;
  private samples: number[] = [];
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly source: StatsSource) {
    this.element = document.createElement('div');
    this.element.className = 'stats-panel';
    this.element.hidden = true;
    this.element.innerHTML = `<div class="panel-title">Stats for nerds</div><div class="stats-rows"></div>
<div class="disk" hidden><div class="disk-head"><span>Disk Activity</span><span class="speed"></span></div>
<svg viewBox="0 0 ${SPEED_SAMPLES - 1} ${GRAPH_HEIGHT}" preserveAspectRatio="none" aria-hidden="true"><path/></svg></div>`;
    this.rows = this.element.querySelector('.stats-rows')!;
    this.disk = this.element.querySelector('.disk')!;
    this.speed = this.element.querySelector('.speed')!;
    this.graph = this.element.querySelector('path')!;
  }

  get open(): boolean {
    return this.timer !== null;
  }

  toggle(): void {
    if (this.open) this.close();
    else this.show();
  }

  close(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    this.element.hidden = true;
  }

  private show(): void {
    this.samples = [];
    this.element.hidden = false;
    this.refresh();
    this.timer = setInterval(() => this.refresh(), REFRESH_MS);
  }

  private refresh(): void {
    // Text only: track labels and codec names come from the file.
    this.rows.replaceChildren(...this.source.rows().map(([label, value]) => {
      const row = document.createElement('div');
      row.className = 'stats-row';
      const name = document.createElement('span');
      name.className = 'label';
      name.textContent = label;
      const text = document.createElement('span');
      text.className = 'value';
      text.textContent = value;
      row.append(name, text);
      return row;
    }));
    const speed = this.source.readSpeed();
    this.disk.hidden = speed === null;
    if (speed === null) return;
    this.samples.push(speed);
    if (this.samples.length > SPEED_SAMPLES) this.samples.shift();
    this.speed.textContent = formatSpeed(speed);
    this.graph.setAttribute('d', speedGraphPath(this.samples));
  }
}
