// The audio and subtitle languages chosen with the element's track keys, brought back on later
// media: each stored language is restored once over the element's life, not once per source.
import { createLogger } from '../log';

const log = createLogger('VexiElement');

/** Stored values that name no language, so nothing is restored for them. */
const NO_LANGUAGE = new Set(['', 'und', 'unknown', 'mis', 'zxx']);

export type TrackKind = 'audio' | 'subtitle';

interface Languaged {
  id: number;
  language?: string;
}

/** The first two letters of the primary language subtag ("pt" of "pt-BR" or "pt_BR"), lower case. */
function primaryLetters(language: string): string {
  return language.split(/[-_]/)[0].slice(0, 2).toLowerCase();
}

/** The first track of exactly the stored language, else the first whose first two letters match. */
export function trackForLanguage<T extends Languaged>(tracks: T[], stored: string): T | null {
  if (NO_LANGUAGE.has(stored.trim().toLowerCase())) return null;
  const exact = tracks.find((t) => t.language === stored);
  if (exact) return exact;
  const letters = primaryLetters(stored);
  if (letters.length < 2) return null;
  return tracks.find((t) => t.language && primaryLetters(t.language) === letters) ?? null;
}

export interface TrackChooser {
  getAudioTracks(): Languaged[];
  getSubtitleTracks(): Languaged[];
  getActiveAudioTrack(): Languaged | null;
  selectAudioTrack(id: number): boolean;
  selectSubtitleTrack(id: number | null): boolean;
}

export class RememberedTracks {
  private stored: Partial<Record<TrackKind, string>> | null = null;
  private readonly done = new Set<TrackKind>();

  /** The languages of the settings file, once it has been read. */
  setStored(audio: string | undefined, subtitle: string | undefined): void {
    this.stored = { audio, subtitle };
  }

  /** A choice made with a track key counts as restored. */
  chosen(kind: TrackKind): void {
    this.done.add(kind);
  }

  /** Selects the remembered tracks among the medium's; a failure ends the restoring for good. */
  restore(player: TrackChooser): void {
    const stored = this.stored;
    if (!stored) return;
    try {
      for (const kind of ['audio', 'subtitle'] as const) {
        const language = stored[kind];
        if (this.done.has(kind) || language === undefined) continue;
        const track = trackForLanguage(kind === 'audio' ? player.getAudioTracks() : player.getSubtitleTracks(), language);
        if (!track) continue;
        if (kind === 'audio') {
          if (player.getActiveAudioTrack()?.id !== track.id) player.selectAudioTrack(track.id);
        } else player.selectSubtitleTrack(track.id);
        this.done.add(kind);
      }
    } catch (error) {
      log.warn('restoring remembered tracks failed', error);
      this.done.add('audio');
      this.done.add('subtitle');
    }
  }
}
