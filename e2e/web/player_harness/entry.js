// The playback component's classes, bundled from their sources for the browser tests and
// exposed on `window.vexi`.
export { Demuxer } from '../../../web/player/wasm/demuxer';
export { setWasmUrl } from '../../../web/player/wasm/loader';
export { VexiVideoDecoder } from '../../../web/player/video/vexi_video_decoder';
export { AudioRenderer } from '../../../web/player/audio/audio_renderer';
export { SignalsmithStretcher } from '../../../web/player/audio/signalsmith_stretcher';
export { CanvasRenderer } from '../../../web/player/render/canvas_renderer';
export { SubtitleDecoder } from '../../../web/player/subtitles/subtitle_decoder';
export { sphereViewForProjection } from '../../../web/player/render/vr_camera';
