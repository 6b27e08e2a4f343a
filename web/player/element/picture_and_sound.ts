// The browser's picture and sound parts: the WebCodecs/software video decoder,
// the Web Audio output with its stretcher and the WebGL2 canvas renderer.
import { AudioRenderer } from '../audio/audio_renderer';
import { CanvasRenderer } from '../render/canvas_renderer';
import { VexiVideoDecoder } from '../video/vexi_video_decoder';
import type { PictureAndSoundParts } from './engine_parts';

export const browserPictureAndSound: PictureAndSoundParts = {
  createVideoDecoder: (forceSoftware) => new VexiVideoDecoder(forceSoftware),
  createAudioOutput: () => new AudioRenderer(),
  createRenderer: (canvas, overlay) => new CanvasRenderer(canvas as HTMLCanvasElement, (overlay as HTMLElement | null) ?? null),
};
