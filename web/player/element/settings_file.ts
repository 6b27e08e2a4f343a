// The element's small settings file in the origin-private file system, shared
// by every element of the page: volume, mute and rate as the host set them,
// and what the keyboard shortcuts store. Writes are batched 500 ms.
import { createLogger } from '../log';

const log = createLogger('VexiElement');
export const SETTINGS_FILE = 'vexi_settings.json';
const WRITE_DELAY_MS = 500;

export interface StoredSettings {
  volume?: number;
  muted?: boolean;
  playbackRate?: number;
  objectFit?: string;
  cropBars?: boolean;
  hdr?: boolean;
  stableVolume?: boolean;
  ambientMode?: boolean;
  audioLang?: string;
  subtitleLang?: string;
}

const TYPES: Record<keyof StoredSettings, 'number' | 'boolean' | 'string'> = {
  volume: 'number', muted: 'boolean', playbackRate: 'number', objectFit: 'string', cropBars: 'boolean', hdr: 'boolean',
  stableVolume: 'boolean', ambientMode: 'boolean', audioLang: 'string', subtitleLang: 'string',
};

/** Only known keys of the right type survive a read: the file is outside input. */
export function sanitizeSettings(value: unknown): StoredSettings {
  const out: Record<string, unknown> = {};
  if (!value || typeof value !== 'object') return out;
  for (const [key, type] of Object.entries(TYPES)) {
    const field = (value as Record<string, unknown>)[key];
    if (typeof field !== type) continue;
    if (type === 'number' && !Number.isFinite(field)) continue;
    out[key] = field;
  }
  return out as StoredSettings;
}

interface Directory {
  getFileHandle(name: string, options?: { create?: boolean }): Promise<{
    getFile(): Promise<{ text(): Promise<string> }>;
    createWritable(): Promise<{ write(data: string): Promise<void>; close(): Promise<void> }>;
  }>;
}

function storageRoot(): Promise<Directory> | null {
  const storage = (globalThis.navigator as { storage?: { getDirectory?: () => Promise<Directory> } } | undefined)?.storage;
  return typeof storage?.getDirectory === 'function' ? storage.getDirectory() : null;
}

class SettingsStore {
  settings: StoredSettings = {};
  private pending = new Set<keyof StoredSettings>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private writing = false;
  private reading: Promise<StoredSettings> | null = null;

  /** Reads the file once per page; later calls get the same answer merged with what was saved since. */
  read(): Promise<StoredSettings> {
    if (!this.reading) {
      this.reading = (async () => {
        const root = storageRoot();
        if (!root) {
          log.warn('OPFS not supported or accessible:', 'no origin-private file system');
          return {};
        }
        try {
          const handle = await (await root).getFileHandle(SETTINGS_FILE);
          return sanitizeSettings(JSON.parse(await (await handle.getFile()).text()));
        } catch (error) {
          if ((error as { name?: string }).name !== 'NotFoundError') log.warn('OPFS not supported or accessible:', error);
          return {};
        }
      })().then((stored) => {
        // Keys saved before the read came back are newer than the file.
        const newer: StoredSettings = {};
        for (const key of this.pending) (newer as Record<string, unknown>)[key] = this.settings[key];
        this.settings = { ...stored, ...this.settings, ...newer };
        return stored;
      });
    }
    return this.reading;
  }

  save(values: StoredSettings): void {
    Object.assign(this.settings, values);
    for (const key of Object.keys(values) as Array<keyof StoredSettings>) this.pending.add(key);
    if (this.timer === null && !this.writing) this.timer = setTimeout(() => void this.write(), WRITE_DELAY_MS);
  }

  private async write(): Promise<void> {
    this.timer = null;
    this.writing = true;
    this.pending.clear();
    try {
      const root = storageRoot();
      if (!root) return;
      const handle = await (await root).getFileHandle(SETTINGS_FILE, { create: true });
      const writable = await handle.createWritable();
      await writable.write(JSON.stringify(this.settings));
      await writable.close();
    } catch (error) {
      log.warn('Failed to save settings to OPFS:', error);
    } finally {
      this.writing = false;
      if (this.pending.size > 0 && this.timer === null) this.timer = setTimeout(() => void this.write(), WRITE_DELAY_MS);
    }
  }
}

/** One settings object serves every element of the page. */
export const settingsStore = new SettingsStore();
