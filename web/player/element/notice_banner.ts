// A transient line over the picture for what the user should know while playback goes on (a
// sound track or a picture that cannot be played here). One line at a time; a new one replaces it.
export const NOTICE_MS = 4_500;

export class NoticeBanner {
  readonly element = document.createElement('div');
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor() {
    this.element.className = 'notice';
    this.element.setAttribute('role', 'status');
    this.element.hidden = true;
  }

  show(text: string): void {
    clearTimeout(this.timer);
    this.element.textContent = text;
    this.element.hidden = false;
    this.timer = setTimeout(() => this.hide(), NOTICE_MS);
  }

  hide(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    this.element.hidden = true;
    this.element.textContent = '';
  }
}
