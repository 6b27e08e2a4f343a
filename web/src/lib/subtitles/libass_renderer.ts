// The libass renderer (SubtitlesOctopus, WebAssembly): draws ASS/SSA on a canvas over the video
// element. At most one instance exists; every failure is handed to the caller's fallback.
import { loadSubtitlesOctopusScript } from './octopus_script';
import { assetBase } from '$lib/store/environment';

const LOG = '[Tavelo Subtitles]';
const VENDOR = '/vendor/subtitles-octopus';
const CANVAS_STYLE_DELAY_MS = 200;

export interface LibassInstance {
  canvas?: HTMLCanvasElement | null;
  timeOffset: number;
  dispose(): void;
}

type OctopusConstructor = new (options: Record<string, unknown>) => LibassInstance;

let instance: LibassInstance | null = null;

/**
 * A page address made absolute: the renderer's worker resolves a relative font address against
 * its own script's folder, where "./vendor/..." does not exist.
 */
function pageAddress(path: string): string {
  return new URL(`${assetBase}${VENDOR}/${path}`, document.baseURI).href;
}

function octopusConstructor(): OctopusConstructor | undefined {
  return (window as unknown as { SubtitlesOctopus?: OctopusConstructor }).SubtitlesOctopus;
}

/** Releases the instance, if any (errors of its own teardown are ignored). */
export function disposeLibassRenderer(): void {
  const current = instance;
  instance = null;
  if (!current) return;
  try {
    current.dispose();
  } catch {
    // A renderer that fails to tear down is forgotten all the same.
  }
}

/** The offset the renderer adds to the video's time (positive shows events earlier). */
export function setLibassOffset(seconds: number): void {
  if (instance) instance.timeOffset = Number.isFinite(seconds) ? seconds : 0;
}

export function libassInstance(): LibassInstance | null {
  return instance;
}

/**
 * Starts libass over `video` with the ASS text and the font map (attachment name to object URL).
 * Answers the instance, or null after calling `fallback` with the reason. `isCurrent` is asked
 * after the script has loaded: a start nobody waits for any more makes no instance.
 */
export async function startLibassRenderer(
  video: HTMLVideoElement,
  assText: string,
  fonts: ReadonlyMap<string, string>,
  fallback: (error: unknown) => void,
  offset: number,
  isCurrent: () => boolean = () => true
): Promise<LibassInstance | null> {
  disposeLibassRenderer();
  if (!(video instanceof HTMLVideoElement) || !(video.videoWidth > 0) || !(video.videoHeight > 0)) {
    fallback(new Error('Video element dimensions not ready for SubtitlesOctopus'));
    return null;
  }
  await loadSubtitlesOctopusScript();
  if (!isCurrent()) return null;
  const Octopus = octopusConstructor();
  if (typeof Octopus !== 'function') {
    fallback(new Error('SubtitlesOctopus constructor not available on window'));
    return null;
  }
  let created: LibassInstance | null = null;
  const options: Record<string, unknown> = {
    video,
    workerUrl: pageAddress('subtitles-octopus-worker.js'),
    defaultFont: pageAddress('default.woff2'),
    fallbackFont: pageAddress('default.woff2'),
    timeOffset: typeof offset === 'number' && Number.isFinite(offset) ? offset : 0,
    lossyRender: false,
    targetFps: 60,
    prescaleHeightLimit: 1440,
    libassMemoryLimit: 0,
    libassGlyphLimit: 0,
    onError: (error: unknown) => {
      console.warn(`${LOG} SubtitlesOctopus worker error caught:`, error);
      if (instance === created) disposeLibassRenderer();
      fallback(error);
    },
    subContent: assText
  };
  if (fonts.size > 0) options.fonts = [...fonts.values()];
  try {
    created = new Octopus(options);
  } catch (error) {
    console.warn(`${LOG} SubtitlesOctopus initialization failed:`, error);
    fallback(error);
    return null;
  }
  instance = created;
  const placed = created;
  setTimeout(() => {
    const canvas = placed.canvas;
    if (instance !== placed || !canvas) return;
    Object.assign(canvas.style, {
      position: 'absolute', inset: '0', width: '100%', height: '100%', pointerEvents: 'none', zIndex: '20'
    });
  }, CANVAS_STYLE_DELAY_MS);
  return created;
}
