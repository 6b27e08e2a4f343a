// The engine parts the element's controllers are built from in the browser.
// The demuxer and the audio decoder come from this folder's engine; the video
// decoder, audio output and canvas renderer are registered by the bundle's
// entry, so the element names what is missing instead of failing obscurely.
import { VexiAudioDecoder } from '../audio/vexi_audio_decoder';
import type { AudioOutputPort, EngineFactories, RendererPort, VideoDecoderPort } from '../controller/engine_ports';
import { Demuxer } from '../wasm/demuxer';
import { createIsolatedModule, precompileModule } from '../wasm/loader';

export interface PictureAndSoundParts {
  createVideoDecoder(forceSoftware: boolean): VideoDecoderPort;
  createAudioOutput(): AudioOutputPort;
  createRenderer(canvas: unknown, overlay?: unknown): RendererPort;
}

let pictureAndSound: PictureAndSoundParts | null = null;

export function registerPictureAndSoundParts(parts: PictureAndSoundParts | null): void {
  pictureAndSound = parts;
}

let override: (() => EngineFactories) | null = null;

/** Replaces the browser's parts entirely (another engine build, or simulated parts). */
export function useEngineFactories(builder: (() => EngineFactories) | null): void {
  override = builder;
}

/** The parts for one controller, or an error naming what this build lacks. */
export function browserEngineFactories(): EngineFactories {
  if (override) return override();
  const parts = pictureAndSound;
  if (!parts) throw new Error('Playback engine incomplete: no video decoder, audio output or renderer registered');
  return {
    createDemuxer: (source, options) => new Demuxer(source, null, options?.isolated ?? false),
    createAudioDecoder: () => new VexiAudioDecoder(),
    createVideoDecoder: (forceSoftware) => parts.createVideoDecoder(forceSoftware),
    createAudioOutput: () => parts.createAudioOutput(),
    createRenderer: (canvas, overlay) => parts.createRenderer(canvas, overlay),
    // A thumbnail is one frame after a seek: decoder threads add workers and a waiting page
    // thread to it, and under load they held the playing picture back while the strip filled.
    createThumbnailModule: () => createIsolatedModule({ singleThread: true }),
    prepareThumbnailModule: (compile) => precompileModule({ singleThread: true }, compile),
  };
}
