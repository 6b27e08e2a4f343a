// The "Keyboard Shortcuts" panel: the element's keys and what they do, in two columns.
export class ShortcutsPanel {
  readonly element: HTMLElement;

  constructor(shortcuts: ReadonlyArray<readonly [keys: string, label: string]>) {
    this.element = document.createElement('div');
    this.element.className = 'shortcuts-panel';
    this.element.hidden = true;
    const title = document.createElement('div');
    title.className = 'panel-title';
    title.textContent = 'Keyboard Shortcuts';
    const list = document.createElement('div');
    list.className = 'shortcuts-list';
    for (const [keys, label] of shortcuts) {
      const key = document.createElement('kbd');
      key.textContent = keys;
      const text = document.createElement('span');
      text.textContent = label;
      list.append(key, text);
    }
    this.element.append(title, list);
  }

  get open(): boolean {
    return !this.element.hidden;
  }

  toggle(): void {
    this.element.hidden = !this.element.hidden;
  }

  close(): void {
    this.element.hidden = true;
  }
}
