// Picture-in-picture through the Document Picture-in-Picture interface: the
// element's canvas moves into a small window with its own controls and comes
// back when the window closes. Without the interface nothing happens.
import { createLogger } from '../log';

const log = createLogger('VexiElement');
const REFRESH_MS = 250;
const CONTROLS_SHOW_MS = 2_000;

export interface PipHost {
  readonly canvas: HTMLCanvasElement;
  readonly overlay: HTMLElement;
  readonly host: HTMLElement;
  videoSize(): { width: number; height: number };
  paused(): boolean;
  togglePlay(): void;
  seekBy(seconds: number): void;
  toggleMute(): void;
  time(): { current: number; duration: number; bufferedEnd: number };
  resizeRenderer(width: number, height: number): void;
  /** The picture's manual rotation in degrees; the window shows it unrotated. */
  rotation(): number;
  setRotation(degrees: number): void;
  setPipActive(active: boolean): void;
  tick(): void;
}

interface DocumentPip {
  requestWindow(options: { width: number; height: number }): Promise<Window>;
  window: Window | null;
}

export function formatClock(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds || 0));
  const h = Math.floor(total / 3600);
  const mm = String(Math.floor((total % 3600) / 60)).padStart(2, '0');
  const ss = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${mm}:${ss}` : `${mm}:${ss}`;
}

/** The window's inner size for a picture of this shape. */
export function pipWindowSize(video: { width: number; height: number }, page: { width: number; height: number }) {
  const width = video.width > 0 ? video.width : 640;
  const height = video.height > 0 ? video.height : 360;
  if (width >= height) {
    const w = Math.round(Math.min(400, 0.35 * page.width));
    return { width: w, height: Math.round((w * height) / width) };
  }
  const h = Math.round(Math.min(500, 0.5 * page.height));
  return { width: Math.round((h * width) / height), height: h };
}

/** Resizes the window so that its inner size is `size`: the browser's request sets the outer size. */
export function fitWindowTo(pip: Window, size: { width: number; height: number }): void {
  const frameWidth = Math.max(0, pip.outerWidth - pip.innerWidth);
  const frameHeight = Math.max(0, pip.outerHeight - pip.innerHeight);
  if (frameWidth === 0 && frameHeight === 0) return;
  try {
    pip.resizeTo(size.width + frameWidth, size.height + frameHeight);
  } catch {
    // A browser that refuses the resize keeps its own size; the renderer follows the resize event.
  }
}

const PIP_CSS = `html,body{margin:0;height:100%;background:#000;color:#fff;font-family:Inter,system-ui,sans-serif;overflow:hidden}
canvas{position:absolute;inset:0;width:100%;height:100%}
.bar{position:absolute;left:0;right:0;bottom:0;padding:6px 8px;background:linear-gradient(transparent,rgba(0,0,0,.7));transition:opacity .2s}
.bar.hidden{opacity:0}.row{display:flex;gap:6px;align-items:center;font-size:12px}
.row button{background:none;border:0;color:#fff;font-size:14px;cursor:pointer}
.progress{position:relative;height:3px;background:rgba(255,255,255,.25);margin-bottom:6px}
.progress i{position:absolute;left:0;top:0;bottom:0}.progress .buf{background:rgba(255,255,255,.4)}.progress .pos{background:#fff}
.title{font-size:12px;opacity:.85;margin-bottom:4px}.loading{position:absolute;top:8px;right:8px;font-size:11px;opacity:.8}`;

export class PictureInPicture {
  private window: Window | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  /** The manual rotation before the window opened; restored when it closes. */
  private rotationBefore = 0;
  private placeholder: HTMLElement | null = null;

  constructor(private readonly host: PipHost) {}

  static supported(): boolean {
    return typeof (globalThis as { documentPictureInPicture?: DocumentPip }).documentPictureInPicture?.requestWindow === 'function';
  }

  get active(): boolean {
    return this.window !== null;
  }

  setPlaceholder(placeholder: HTMLElement): void {
    this.placeholder = placeholder;
  }

  async toggle(): Promise<void> {
    if (this.window) {
      this.close();
      return;
    }
    const api = (globalThis as { documentPictureInPicture?: DocumentPip }).documentPictureInPicture;
    if (!api) return;
    const size = pipWindowSize(this.host.videoSize(), { width: window.innerWidth, height: window.innerHeight });
    let pip: Window;
    try {
      pip = await api.requestWindow(size);
    } catch (error) {
      log.error('Failed to open PiP', error);
      return;
    }
    this.window = pip;
    this.rotationBefore = this.host.rotation();
    if (this.rotationBefore !== 0) this.host.setRotation(0);
    fitWindowTo(pip, size);
    const doc = pip.document;
    const style = doc.createElement('style');
    style.textContent = PIP_CSS;
    doc.head.append(style);
    doc.body.append(this.host.canvas, this.host.overlay);
    const bar = doc.createElement('div');
    bar.className = 'bar';
    bar.innerHTML = `<div class="title"></div><div class="progress"><i class="buf"></i><i class="pos"></i></div>
<div class="row"><button data-a="mute">🔈</button><button data-a="back">⏪</button><button data-a="play">⏯</button>
<button data-a="fwd">⏩</button><button data-a="tab">⧉</button><span class="t0"></span>/<span class="t1"></span></div>`;
    const loading = doc.createElement('div');
    loading.className = 'loading';
    loading.textContent = 'Loading…';
    doc.body.append(bar, loading);
    (bar.querySelector('.title') as HTMLElement).textContent = document.title;
    bar.addEventListener('click', (event) => {
      const action = (event.target as HTMLElement).dataset?.a;
      if (action === 'mute') this.host.toggleMute();
      else if (action === 'back') this.host.seekBy(-10);
      else if (action === 'play') this.host.togglePlay();
      else if (action === 'fwd') this.host.seekBy(10);
      else if (action === 'tab') this.close();
    });
    let hideAt = performance.now() + CONTROLS_SHOW_MS;
    doc.body.addEventListener('mousemove', () => { hideAt = performance.now() + CONTROLS_SHOW_MS; });
    doc.addEventListener('keydown', (event) => {
      const key = event.key.toLowerCase();
      if (key === ' ' || key === 'k') this.host.togglePlay();
      else if (key === 'arrowleft') this.host.seekBy(-10);
      else if (key === 'arrowright') this.host.seekBy(10);
      else if (key === 'm') this.host.toggleMute();
      else if (key === 'escape' || key === 'p') this.close();
      else return;
      event.preventDefault();
    });
    const refresh = () => {
      const { current, duration, bufferedEnd } = this.host.time();
      const pct = (v: number) => `${duration > 0 ? Math.min(100, (v / duration) * 100) : 0}%`;
      (bar.querySelector('.pos') as HTMLElement).style.width = pct(current);
      (bar.querySelector('.buf') as HTMLElement).style.width = pct(bufferedEnd);
      (bar.querySelector('.t0') as HTMLElement).textContent = formatClock(current);
      (bar.querySelector('.t1') as HTMLElement).textContent = formatClock(duration);
      bar.classList.toggle('hidden', performance.now() > hideAt);
      loading.hidden = !this.host.host.classList.contains('is-buffering');
      this.host.tick();
    };
    refresh();
    this.timer = setInterval(refresh, REFRESH_MS);
    pip.addEventListener('resize', () => this.host.resizeRenderer(pip.innerWidth, pip.innerHeight));
    pip.addEventListener('pagehide', () => this.restore(), { once: true });
    this.host.resizeRenderer(size.width, size.height);
    if (this.placeholder) this.placeholder.hidden = false;
    this.host.host.classList.add('vexi-pip-active');
    this.host.setPipActive(true);
    this.dispatch(true);
  }

  /** Puts the canvas back first, then closes the window. */
  close(): void {
    const pip = this.window;
    if (!pip) return;
    this.restore();
    pip.close();
  }

  private restore(): void {
    if (!this.window) return;
    this.window = null;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    const shadow = this.host.host.shadowRoot;
    shadow?.prepend(this.host.canvas);
    this.host.canvas.after(this.host.overlay);
    if (this.placeholder) this.placeholder.hidden = true;
    if (this.rotationBefore !== 0) this.host.setRotation(this.rotationBefore);
    this.rotationBefore = 0;
    this.host.host.classList.remove('vexi-pip-active');
    this.host.setPipActive(false);
    this.dispatch(false);
  }

  private dispatch(pip: boolean): void {
    this.host.host.dispatchEvent(new CustomEvent('pipchange', { detail: { pip } }));
    this.host.host.dispatchEvent(new Event(pip ? 'enterpictureinpicture' : 'leavepictureinpicture'));
  }
}
