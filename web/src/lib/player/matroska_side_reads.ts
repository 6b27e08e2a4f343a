// The Matroska side data of a load and the byte access of its readers. Chapters (first 10 MiB) and fonts
// (first 25 MiB) both read the head of the file, so one read of the head serves both. The
// embedded-subtitle walk reads the whole file; its reads wait until the engine has its first
// frame, so that it never competes with the first frame for the bridge and the window thread.
import { ATTACHMENT_HEAD_BYTES } from '$lib/matroska/ebml_ids';
import { extractEmbeddedSubtitles } from '$lib/matroska/embedded_subtitles';
import { extractFontAttachments } from '$lib/matroska/font_attachments';
import { readMatroskaChapters } from '$lib/matroska/matroska_chapters';
import type { RangeReadable } from '$lib/matroska/matroska_file';
import { appStore } from '$lib/store/app_store.svelte';
import type { SubtitleTrack } from '$lib/store/types';
import type { PlayerState } from './player_state';

type Slice = { arrayBuffer(): Promise<ArrayBuffer> };

/** A view of `file` whose slices inside the first `headBytes` come from one shared read. */
export function withSharedHead(file: RangeReadable, headBytes = ATTACHMENT_HEAD_BYTES): RangeReadable {
  const headEnd = Math.min(file.size, headBytes);
  let head: Promise<ArrayBuffer> | null = null;
  return {
    size: file.size,
    slice(start: number, end: number): Slice {
      if (start < 0 || end > headEnd || start > end) return file.slice(start, end);
      return {
        async arrayBuffer() {
          head ??= file.slice(0, headEnd).arrayBuffer();
          return (await head).slice(start, end);
        }
      };
    }
  };
}

/** A view of `file` whose reads start only once `gate` has settled. */
export function afterGate(file: RangeReadable, gate: Promise<unknown>): RangeReadable {
  return {
    size: file.size,
    slice(start: number, end: number): Slice {
      return {
        async arrayBuffer() {
          await gate.catch(() => undefined);
          return file.slice(start, end).arrayBuffer();
        }
      };
    }
  };
}

/** A promise with its resolver, opened once. */
export function createGate(): { promise: Promise<void>; open(): void } {
  let open: () => void = () => undefined;
  const promise = new Promise<void>((resolve) => {
    open = resolve;
  });
  return { promise, open };
}

const MKV_LOG = '[Tavelo MKV Parser]';

/**
 * Chapters and fonts go into `state` before the source is set, from one shared read of the head.
 * The embedded-subtitle walk reads the whole file, so it starts now but reads only once
 * `firstFrame` has settled, and runs beside playback: answered as a promise of its tracks (in an
 * object, so awaiting this function never waits for the walk).
 */
export async function readMatroskaSideData(
  file: RangeReadable,
  firstFrame: Promise<unknown>,
  signal: AbortSignal,
  current: () => boolean,
  state: Pick<PlayerState, 'chapters' | 'fontAttachments'>
): Promise<{ walk: Promise<SubtitleTrack[]> }> {
  const head = withSharedHead(file);
  const embedded = extractEmbeddedSubtitles(afterGate(head, firstFrame), { signal })
    .then((tracks) =>
      tracks.map((track): SubtitleTrack => ({
        id: track.id, label: track.label, kind: 'embedded', codec: track.ext, rawContent: track.rawContent
      }))
    )
    .catch((error) => {
      console.warn(`${MKV_LOG} Extraction warning:`, error);
      return [];
    });
  try {
    const chapters = await readMatroskaChapters(head);
    if (!current()) return { walk: embedded };
    state.chapters = chapters;
    const fonts = await extractFontAttachments(head);
    if (!current()) return { walk: embedded };
    state.fontAttachments = fonts;
  } catch (error) {
    console.warn(`${MKV_LOG} Extraction warning:`, error);
  }
  return { walk: embedded };
}

/**
 * The embedded tracks join ahead of the sibling files when the walk ends; the first is activated
 * unless the user chose a track meanwhile.
 */
export function joinEmbeddedWhenDone(
  embedded: Promise<SubtitleTrack[]>,
  current: () => boolean,
  activate: (id: string) => Promise<void>
): void {
  const chosenAtStart = appStore.activeSubId;
  void embedded.then(async (tracks) => {
    if (!current() || tracks.length === 0) return;
    appStore.availableSubs = [...tracks, ...appStore.availableSubs.filter((track) => track.kind !== 'embedded')];
    if (appStore.activeSubId === chosenAtStart) await activate(tracks[0].id);
  });
}
