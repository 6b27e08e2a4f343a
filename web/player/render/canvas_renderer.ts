// Presents decoded video frames on the element's canvas with WebGL2: a time-ordered frame queue
// shown on the audio clock, fit modes, rotation and crop, wide-gamut and HDR output (the
// browser composites HDR where it can; PQ / HLG are tone-mapped in the shader where it cannot),
// adaptive resolution and depth, the 360° / 180° view through a camera, black-bar cropping and
// the ambient glow from small read-back copies of the frame, and the loss and restoration of the
// WebGL context.
import { createLogger } from '../log';
import type { SubtitleCue } from '../subtitles/subtitle_cue';
import { SubtitleOverlay } from '../subtitles/subtitle_overlay';
import { AmbientGlow, gridColors } from './ambient_glow';
import { BarTracker, FULL_CROP, measureBars, type CropRect } from './black_bars';
import { fitScale, type FitMode } from './fit';
import { FrameMirror } from './frame_mirror';
import { FrameUpload } from './frame_upload';
import { FrameQueue, MAX_FRAME_QUEUE, QUEUE_REFUSE_AT } from './frame_queue';
import { dueFrame } from './due_frame';
import { PerformanceMonitor } from './performance_monitor';
import { AMBIENT_SHADER, PASSTHROUGH_SHADER, TONE_MAP_SHADER, VR_SHADER, compileProgram } from './shaders';
import { VRCamera, VR_FISHEYE_FOV, VR_PLANET_SCALE, contentSpans, type VRContent, type VRView } from './vr_camera';

const log = createLogger('CanvasRenderer');

export { MAX_FRAME_QUEUE };
export const MAX_AUDIO_START_LEAD_S = 0.7;
const PAINT_SAMPLE_COUNT = 60;
const PAINT_THRESHOLD_MS = 8;
const LONG_PAINT_MS = 20;
const LONG_PAINT_WINDOW = 240;
const LONG_PAINT_LIMIT = 4;
const BACKWARDS_REPORT_AFTER_MS = 250;
const BACKWARDS_REPORT_EVERY_MS = 2_000;
const SCALE_EASE = 0.15;
const LETTERBOX_EASE = 0.08;
/** The ambient mirror: the picture's colours are sampled from a 16 x 16 copy. */
const AMBIENT_MIRROR_SIZE = 16;
/** Bars are looked for in a 64 x 64 copy, at most four times a second. */
const BAR_SAMPLE_SIZE = 64;
const BAR_SAMPLE_EVERY_MS = 250;
/** Opacity of the glow at the canvas's centre. */
const AMBIENT_STRENGTH = 0.8;

type Rgb = [number, number, number];

/** Chromium-based browsers composite HDR canvases themselves. */
function isChromium(): boolean {
  return /\bChrom(e|ium)\//.test(navigator.userAgent);
}

function isMacOS(): boolean {
  return /Mac OS X|Macintosh/.test(navigator.userAgent);
}

export class CanvasRenderer {
  canvas: HTMLCanvasElement;
  gl: WebGL2RenderingContext | null = null;
  program: WebGLProgram | null = null;
  texture: WebGLTexture | null = null;
  vao: WebGLVertexArrayObject | null = null;
  private vbo: WebGLBuffer | null = null;
  vrProgram: WebGLProgram | null = null;
  private contextLost = false;

  width = 0;
  height = 0;
  containerWidth = 0;
  containerHeight = 0;
  _maxDpr = 2;

  colorSpace: 'srgb' | 'display-p3' = 'srgb';
  drawingColorSpace = 'srgb';
  hasNativeHDRSupport = isChromium();
  hdrEnabled = true;
  isHDRSource = false;
  isHighBitDepth = false;
  lastPrimaries = '';
  lastTransfer = '';
  /** The HDR source is tone-mapped in the shader (the browser does not composite HDR). */
  toneMapping = false;
  private halfFloat = false;
  private loggedHighBitDepth = false;

  readonly frameQueue = new FrameQueue();
  isPlaying = false;
  rafId = 0;
  pictureSuspended = false;
  isVideoConfigured = false;
  videoFrameRate = 60;
  playbackRate = 1;
  presentationStartTime = 0;
  presentationStartPts = -1;
  lastPresentedPts = -1;
  currentTime = 0;
  framesPresented = 0;
  framesDropped = 0;
  justSeeked = false;
  syncedToAudio = false;
  reanchorRequested = false;
  lastKnownAudioTime = -1;
  _lastPresentAt = 0;
  _backwardsRefused = 0;
  _backwardsReportedAt = 0;
  private backwardsSince = 0;
  private presentedSinceClearCount = 0;
  /** The times of the frames in the selection window, reused every tick. */
  private readonly frameTimes: number[] = [];
  lastRenderedFrame: VideoFrame | null = null;
  onFramePresented: ((time: number) => void) | null = null;

  getAudioTime: (() => number) | null = null;
  _isAudioHealthy: (() => boolean) | null = null;
  _audioStartLead: (() => number) | null = null;

  fitMode: FitMode = 'contain';
  currentScaleX = 0;
  currentScaleY = 0;
  lastTargetScaleX = 0;
  lastTargetScaleY = 0;
  letterboxColor: Rgb = [0, 0, 0];
  letterboxTarget: Rgb = [0, 0, 0];
  private metadataRotation = 0;
  private manualRotation = 0;
  cropRect: CropRect = { ...FULL_CROP };
  cropBarsEnabled = false;
  ambientEnabled = false;
  /** Told every crop the black-bar detection applies. */
  onCropChange: ((crop: CropRect) => void) | null = null;
  private readonly barTracker = new BarTracker();
  private readonly barMirror = new FrameMirror(BAR_SAMPLE_SIZE, BAR_SAMPLE_SIZE);
  private lastBarSampleAt = -Infinity;
  private readonly glow = new AmbientGlow();
  private readonly ambientMirror = new FrameMirror(AMBIENT_MIRROR_SIZE, AMBIENT_MIRROR_SIZE);
  private readonly frameUpload = new FrameUpload();
  /** The frame the texture holds: a redraw of it uploads nothing. */
  private uploadedFrame: VideoFrame | ImageBitmap | null = null;
  private ambientProgram: WebGLProgram | null = null;
  private cornerRadii: [number, number, number, number] = [0, 0, 0, 0];
  private lastContentKey = '';
  private forceSnap = true;
  private fitAnimation = 0;
  pictureHeightFraction = 1;

  private paintSamples: number[] = [];
  private dprChecked = false;
  private longPaints: boolean[] = [];
  readonly perf = new PerformanceMonitor();
  readonly subtitles: SubtitleOverlay;
  private subtitleClock: ReturnType<typeof setInterval> | null = null;
  private subtitleTimeSource: (() => number) | null = null;

  vr360Enabled = false;
  /** 180° video: the front half of the sphere. */
  vrHalf = false;
  vrFisheye = false;
  vrStereoSbs = false;
  vrStereographic = false;
  /** Width / height of the last frame drawn in the view. */
  vrTexAspect = 2;
  readonly vrCamera = new VRCamera();
  private vrAnimation = 0;

  constructor(canvas: HTMLCanvasElement, subtitleOverlay: HTMLElement | null = null) {
    this.canvas = canvas;
    this.subtitles = new SubtitleOverlay(subtitleOverlay, () => this.subtitleTime());
    canvas.addEventListener('webglcontextlost', this.onContextLost);
    canvas.addEventListener('webglcontextrestored', this.onContextRestored);
  }

  // ---- configuration --------------------------------------------------

  configure(width: number, height: number, primaries = '', transfer = '', frameRate = 0, rotation = 0,
    isHDR?: boolean | null, pixelFormat = ''): void {
    const wasClockOnly = this.subtitleClock !== null;
    this.isVideoConfigured = true;
    if (wasClockOnly && !this.pictureSuspended) {
      this.stopSubtitleClock();
      this.startPresentationLoop();
    }
    this.isHighBitDepth = /12|14|16/.test(pixelFormat);
    if (this.width === 0 && this.height === 0 && width > 0 && height > 0) {
      this.width = width;
      this.height = height;
      this.canvas.width = width;
      this.canvas.height = height;
    }
    this.videoFrameRate = frameRate > 0 ? frameRate : 60;
    this.perf.reset(this.videoFrameRate);
    if (this.cropBarsEnabled) this.restartBarDetection();
    this.metadataRotation = ((Math.round(rotation) % 360) + 360) % 360;
    this.applyRotation();
    const p = primaries.toLowerCase();
    const t = transfer.toLowerCase();
    this.lastPrimaries = p;
    this.lastTransfer = t;
    this.isHDRSource = isHDR ?? (/pq|hlg|smpte2084|arib-std-b67/.test(t) || /bt2020|rec2020/.test(p));
    this.colorSpace = this.hdrEnabled && (this.isHDRSource || /bt2020/.test(p) || /p3/.test(p)) ? 'display-p3' : 'srgb';
    if (!this.ensureContext()) return;
    this.applyColorSpace();
    this.buildProgram();
    this.prepareFirstFrame(width, height);
  }

  /**
   * The first picture's upload set-up is made now, while it decodes, and the canvas is cleared
   * (transparent, as before) so the page composites it from here on: the first draw then pays
   * for neither.
   */
  private prepareFirstFrame(width: number, height: number): void {
    const gl = this.gl;
    if (!gl || !this.texture || this.isHighBitDepth) return;
    this.frameUpload.prepare(gl, this.texture, width, height);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    // After the cleared canvas's first compositing, whose read-back would otherwise wait for it.
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(() => this.warmUp(width, height), 0));
  }

  /**
   * Runs the conversion and the picture's pass once on a blank picture of the video's size, off
   * screen, while the first picture decodes: in a software GL the first run of each pass costs far
   * more than later ones, and the canvas's read-back after the first draw waits for all of it.
   * Nothing waits for this run here; skipped once a picture was uploaded.
   */
  private warmUp(width: number, height: number): void {
    const gl = this.gl;
    const texture = this.texture;
    if (!gl || !texture || this.contextLost || !this.program || this.uploadedFrame || this.framesPresented > 0) return;
    if (!this.frameUpload.warmUp(gl, texture, width, height)) return;
    const target = gl.createTexture();
    const framebuffer = gl.createFramebuffer();
    const W = this.canvas.width;
    const H = this.canvas.height;
    if (target && framebuffer) {
      gl.bindTexture(gl.TEXTURE_2D, target);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, W, H, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);
      gl.viewport(0, 0, W, H);
      this.drawPicture(FULL_CROP, [0, 0, 0, 0], W, H, 0, 0);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    }
    gl.deleteFramebuffer(framebuffer);
    gl.deleteTexture(target);
    gl.bindTexture(gl.TEXTURE_2D, texture);
    // Handed to the GPU now: otherwise it runs only with the first picture's draw.
    gl.flush();
  }

  private ensureContext(): boolean {
    if (this.gl && !this.contextLost) return true;
    const gl = this.canvas.getContext('webgl2', {
      alpha: true, premultipliedAlpha: true, antialias: false, depth: false, preserveDrawingBuffer: true, desynchronized: false,
    });
    if (!gl) {
      log.error('WebGL2 not supported');
      return false;
    }
    this.gl = gl;
    this.contextLost = false;
    this.createGeometry();
    return true;
  }

  private createGeometry(): void {
    const gl = this.gl!;
    this.vao = gl.createVertexArray();
    gl.bindVertexArray(this.vao);
    this.vbo = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, this.vbo);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([
      -1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1,
    ]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 16, 0);
    gl.enableVertexAttribArray(1);
    gl.vertexAttribPointer(1, 2, gl.FLOAT, false, 16, 8);
    gl.bindVertexArray(null);
    this.texture = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, this.texture);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  }

  private applyColorSpace(): void {
    // The colour-space properties take names beyond the typings' (rec2100-pq, rec2100-hlg).
    const gl = this.gl as unknown as { drawingBufferColorSpace?: string; unpackColorSpace?: string } | null;
    if (!gl || !('drawingBufferColorSpace' in gl)) return;
    let wanted: string = this.colorSpace;
    if (this.isHDRSource && this.hdrEnabled && this.hasNativeHDRSupport) {
      wanted = /hlg|arib-std-b67/.test(this.lastTransfer) ? 'rec2100-hlg' : 'rec2100-pq';
    }
    try {
      gl.drawingBufferColorSpace = wanted;
    } catch {
      // refused below
    }
    if (gl.drawingBufferColorSpace !== wanted && wanted.startsWith('rec2100')) {
      log.warn(`Browser rejected ${wanted}. HDR canvas flag likely disabled — falling back to display-p3.`);
      try {
        gl.drawingBufferColorSpace = 'display-p3';
      } catch {
        // stays as it is
      }
    }
    this.drawingColorSpace = gl.drawingBufferColorSpace ?? 'srgb';
    try {
      gl.unpackColorSpace = this.drawingColorSpace.startsWith('rec2100') ? 'display-p3' : this.drawingColorSpace;
    } catch {
      // older browsers: unpack stays sRGB
    }
    const hdrBuffer = this.drawingColorSpace.startsWith('rec2100');
    this.canvas.style.borderRadius = hdrBuffer && isMacOS() && this.hasNativeHDRSupport ? '1px 2px 0 0' : '';
  }

  private buildProgram(): void {
    const gl = this.gl;
    if (!gl) return;
    if (this.program) gl.deleteProgram(this.program);
    this.toneMapping = !this.hasNativeHDRSupport && this.isHDRSource;
    this.program = compileProgram(gl, this.toneMapping ? TONE_MAP_SHADER : PASSTHROUGH_SHADER, (m, d) => log.error(m, d));
    this.halfFloat = this.isHighBitDepth;
    if (this.vr360Enabled) this.buildVRProgram();
  }

  /** The view's program is compiled only once the view is on. */
  private buildVRProgram(): void {
    const gl = this.gl;
    if (!gl || this.contextLost || this.vrProgram) return;
    this.vrProgram = compileProgram(gl, VR_SHADER, (m, d) => log.error(m, d));
  }

  private readonly onContextLost = (event: Event): void => {
    event.preventDefault();
    this.contextLost = true;
    this.program = this.vrProgram = this.ambientProgram = this.texture = this.vao = this.vbo = null;
    this.barMirror.release(null);
    this.ambientMirror.release(null);
    this.frameUpload.release(null);
    this.uploadedFrame = null;
    log.warn('WebGL context lost');
  };

  private readonly onContextRestored = (): void => {
    log.info('WebGL context restored');
    this.contextLost = false;
    if (!this.gl) return;
    this.createGeometry();
    this.applyColorSpace();
    this.buildProgram();
    this.forceSnap = true;
    if (this.lastRenderedFrame) this.drawFrame(this.lastRenderedFrame);
  };

  /** Whether the drawing context is lost (nothing is drawn until it is restored). */
  get isContextLost(): boolean { return this.contextLost; }

  // ---- layout ---------------------------------------------------------

  private get totalRotation(): number {
    return (this.metadataRotation + this.manualRotation) % 360;
  }

  private applyRotation(): void {
    const r = this.totalRotation;
    const style = this.canvas.style;
    if (r === 90 || r === 270) {
      style.position = 'absolute';
      style.left = '50%';
      style.top = '50%';
      style.transform = `translate(-50%, -50%) rotate(${r}deg)`;
    } else {
      style.position = '';
      style.left = '';
      style.top = '';
      style.width = '100%';
      style.height = '100%';
      style.transform = r === 180 ? 'rotate(180deg)' : '';
    }
    this.subtitles.setRotation(r);
    if (this.containerWidth > 0) this.resize(this.containerWidth, this.containerHeight, true);
  }

  resize(cssWidth: number, cssHeight: number, keepContainerSize = false): void {
    if (!(cssWidth > 0 && cssHeight > 0)) return;
    if (!keepContainerSize || this.containerWidth === 0) {
      this.containerWidth = cssWidth;
      this.containerHeight = cssHeight;
    }
    const dpr = Math.min(globalThis.devicePixelRatio || 1, this._maxDpr);
    const r = this.totalRotation;
    const swap = r === 90 || r === 270;
    const w = swap ? this.containerHeight : this.containerWidth;
    const h = swap ? this.containerWidth : this.containerHeight;
    if (swap) {
      this.canvas.style.width = `${w}px`;
      this.canvas.style.height = `${h}px`;
    }
    const bw = Math.round(w * dpr);
    const bh = Math.round(h * dpr);
    if (!this.gl) this.ensureContext();
    if (bw !== this.canvas.width || bh !== this.canvas.height) {
      this.canvas.width = bw;
      this.canvas.height = bh;
      this.width = bw;
      this.height = bh;
      this.forceSnap = true;
      const redraw = this.frameQueue.head ?? this.lastRenderedFrame;
      if (redraw && this.program) this.drawFrame(redraw);
    }
    this.subtitles.layout(this.containerWidth, this.containerHeight, this.pictureHeightFraction);
  }

  setFitMode(mode: FitMode): void {
    if (mode === this.fitMode) return;
    this.fitMode = mode;
    this.animateFit();
  }

  private animateFit(): void {
    if (this.fitAnimation || typeof requestAnimationFrame !== 'function') return;
    const step = () => {
      this.fitAnimation = 0;
      const frame = this.lastRenderedFrame;
      if (!frame) return;
      this.drawFrame(frame);
      if (this.currentScaleX !== this.lastTargetScaleX || this.currentScaleY !== this.lastTargetScaleY) {
        this.fitAnimation = requestAnimationFrame(step);
      }
    };
    this.fitAnimation = requestAnimationFrame(step);
  }

  setLetterboxColor(r: number, g: number, b: number): void {
    this.letterboxTarget = [r, g, b];
  }

  setManualRotation(degrees: number): void {
    this.manualRotation = (((Math.round(degrees / 90) * 90) % 360) + 360) % 360;
    this.applyRotation();
  }

  rotate90(): number {
    this.setManualRotation(this.manualRotation + 90);
    return this.manualRotation;
  }

  getRotation(): number { return this.manualRotation; }

  setCornerRadius(...radii: number[]): void {
    const r = radii.length === 1 ? [radii[0], radii[0], radii[0], radii[0]] : radii.slice(0, 4);
    this.cornerRadii = r.map((v) => (Number.isFinite(v) && v > 0 ? v : 0)) as [number, number, number, number];
    if (this.lastRenderedFrame) this.drawFrame(this.lastRenderedFrame);
  }

  setHDREnabled(on: boolean): void {
    this.hdrEnabled = on;
    if (this.gl) {
      this.applyColorSpace();
      if (this.lastRenderedFrame) this.drawFrame(this.lastRenderedFrame);
    }
  }

  isHDRSupported(): boolean { return this.isHDRSource; }

  // ---- drawing --------------------------------------------------------

  private upload(frame: VideoFrame | ImageBitmap): void {
    const gl = this.gl!;
    if (frame === this.uploadedFrame) {
      gl.bindTexture(gl.TEXTURE_2D, this.texture);
      return;
    }
    this.uploadedFrame = null;
    if (!this.halfFloat && typeof VideoFrame === 'function' && frame instanceof VideoFrame) {
      this.frameUpload.upload(gl, this.texture!, frame, () => this.uploadDirect(frame));
    } else this.uploadDirect(frame);
    this.uploadedFrame = frame;
  }

  /** The engine's own upload of the frame (half-float for high bit depth where it takes it). */
  private uploadDirect(frame: VideoFrame | ImageBitmap): void {
    const gl = this.gl!;
    gl.bindTexture(gl.TEXTURE_2D, this.texture);
    this.frameUpload.storageReplaced();
    if (this.halfFloat) {
      try {
        while (gl.getError() !== gl.NO_ERROR) { /* clear earlier errors */ }
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, gl.RGBA, gl.HALF_FLOAT, frame);
        const error = gl.getError();
        if (error === gl.NO_ERROR) return;
        log.warn(`RGBA16F texImage2D failed (GL error ${error}), falling back to RGBA8`);
      } catch (error) {
        log.warn('RGBA16F upload failed, falling back to RGBA8', error);
      }
      this.halfFloat = false;
      this.isHighBitDepth = false;
    }
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, frame);
  }

  /** Draws one frame into the canvas (the caller keeps ownership). */
  drawFrame(frame: VideoFrame): void {
    const gl = this.gl;
    if (!gl || !this.program || !this.texture || this.contextLost) return;
    const started = performance.now();
    try {
      this.currentTime = frame.timestamp / 1_000_000;
      if (!(frame.displayWidth > 0 && frame.displayHeight > 0)) return;
      this.upload(frame);
      if (this.vr360Enabled && this.vrProgram) {
        this.drawVRFrame(frame);
        this.measurePaint(performance.now() - started);
        return;
      }
      if (this.cropBarsEnabled && started - this.lastBarSampleAt >= BAR_SAMPLE_EVERY_MS) this.detectBars(started);
      const cw = Math.round(frame.displayWidth * (this.cropRect.x1 - this.cropRect.x0));
      const ch = Math.round(frame.displayHeight * (this.cropRect.y1 - this.cropRect.y0));
      if (cw <= 0 || ch <= 0) return;
      const W = this.canvas.width;
      const H = this.canvas.height;
      const target = fitScale(this.fitMode, W, H, cw, ch);
      const key = `${cw}x${ch}`;
      const snap = this.forceSnap || key !== this.lastContentKey || this.currentScaleX === 0;
      this.lastContentKey = key;
      this.forceSnap = false;
      this.lastTargetScaleX = target.x;
      this.lastTargetScaleY = target.y;
      const ease = (current: number, goal: number) => {
        if (snap) return goal;
        const next = current + (goal - current) * SCALE_EASE;
        return Math.abs(next - goal) < 0.0001 ? goal : next;
      };
      this.currentScaleX = ease(this.currentScaleX, target.x);
      this.currentScaleY = ease(this.currentScaleY, target.y);
      const pw = cw * this.currentScaleX;
      const ph = ch * this.currentScaleY;
      const x = (W - pw) / 2;
      const y = (H - ph) / 2;
      this.updateLetterbox();
      if (this.ambientEnabled && !this.glow.hasColors) this.sampleGlow();
      gl.viewport(0, 0, W, H);
      gl.clearColor(0, 0, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT);
      if (this.ambientEnabled) this.drawGlow(started);
      gl.viewport(Math.round(x), Math.round(y), Math.round(pw), Math.round(ph));
      const ratio = this.canvas.clientWidth > 0 ? W / this.canvas.clientWidth : 1;
      const [tl, tr, br, bl] = this.cornerRadii.map((r) => r * ratio);
      this.drawPicture(this.cropRect, [tl, tr, br, bl], pw, ph, Math.round(x), Math.round(y));
      const r = this.totalRotation;
      if (r % 180 === 0) {
        const fraction = Math.min(1, ph / H);
        if (Math.abs(fraction - this.pictureHeightFraction) > 0.002) {
          this.pictureHeightFraction = fraction;
          this.subtitles.layout(this.containerWidth, this.containerHeight, fraction);
        }
      }
      if (this.isHighBitDepth && !this.loggedHighBitDepth) {
        this.loggedHighBitDepth = true;
        log.info(`High bit depth frame: ${frame.format} ${JSON.stringify(frame.colorSpace?.toJSON?.() ?? {})}`);
      }
    } catch (error) {
      if ((error as DOMException)?.name !== 'InvalidStateError') log.error('WebGL Draw error', error);
      return;
    }
    this.measurePaint(performance.now() - started);
  }

  /** Draws the uploaded frame's `crop` into the current viewport (pw x ph pixels at origin x, y). */
  private drawPicture(crop: CropRect, radii: [number, number, number, number], pw: number, ph: number, x: number, y: number): void {
    const gl = this.gl!;
    gl.useProgram(this.program);
    const u = (name: string) => gl.getUniformLocation(this.program!, name);
    gl.uniform1i(u('uTexture'), 0);
    gl.uniform4f(u('uCrop'), crop.x0, crop.y0, crop.x1, crop.y1);
    gl.uniform4f(u('uRadii'), ...radii);
    gl.uniform2f(u('uHalfSize'), pw / 2, ph / 2);
    gl.uniform2f(u('uOrigin'), x, y);
    if (this.toneMapping) {
      gl.uniform1i(u('uHdrEnabled'), this.hdrEnabled ? 1 : 0);
      gl.uniform1i(u('uHlg'), /hlg|arib-std-b67/.test(this.lastTransfer) ? 1 : 0);
    }
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, this.texture);
    gl.bindVertexArray(this.vao);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    gl.bindVertexArray(null);
  }

  /** A small copy of the uploaded frame's `crop` (no corners), rows top first. */
  private readMirror(mirror: FrameMirror, crop: CropRect) {
    return mirror.read(this.gl!, () => this.drawPicture(crop, [0, 0, 0, 0], mirror.width, mirror.height, 0, 0));
  }

  // ---- black bars and ambient glow ------------------------------------------

  /** Measures the bars of the uploaded frame; a crop the tracker settles on is applied and announced. */
  private detectBars(now: number): void {
    this.lastBarSampleAt = now;
    const sample = this.readMirror(this.barMirror, FULL_CROP);
    const crop = sample ? this.barTracker.update(measureBars(sample)) : null;
    if (crop) this.applyCrop(crop);
  }

  private applyCrop(crop: CropRect): void {
    this.cropRect = { ...crop };
    this.onCropChange?.({ ...crop });
  }

  /** Forgets the measured bars: the picture is shown whole until the detection settles again. */
  private restartBarDetection(): void {
    this.barTracker.reset();
    this.lastBarSampleAt = -Infinity;
    const { x0, y0, x1, y1 } = this.cropRect;
    if (x0 !== 0 || y0 !== 0 || x1 !== 1 || y1 !== 1) this.applyCrop(FULL_CROP);
  }

  /** Black-bar cropping on or off; off shows the whole picture again. */
  setCropBars(on: boolean): void {
    if (on === this.cropBarsEnabled) return;
    this.cropBarsEnabled = on;
    this.restartBarDetection();
    this.forceSnap = true;
    if (this.lastRenderedFrame) this.drawFrame(this.lastRenderedFrame);
  }

  setOnCropChange(callback: ((crop: CropRect) => void) | null): void { this.onCropChange = callback; }

  /** The ambient glow on or off; it starts from the colours of the next frame drawn. */
  setAmbientMode(on: boolean): void {
    if (on === this.ambientEnabled) return;
    this.ambientEnabled = on;
    this.glow.reset();
    if (on) this.buildAmbientProgram();
    if (this.lastRenderedFrame) this.drawFrame(this.lastRenderedFrame);
  }

  /** Samples the colours of the picture on screen for the glow (the element calls it a few times a second). */
  sampleAmbient(): void {
    if (!this.ambientEnabled || !this.gl || !this.program || this.contextLost || !this.lastRenderedFrame || this.vr360Enabled) return;
    this.sampleGlow();
  }

  private sampleGlow(): void {
    const sample = this.readMirror(this.ambientMirror, this.cropRect);
    const colors = sample ? gridColors(sample) : null;
    if (colors) this.glow.setTarget(colors);
  }

  private buildAmbientProgram(): void {
    const gl = this.gl;
    if (!gl || this.contextLost || this.ambientProgram) return;
    this.ambientProgram = compileProgram(gl, AMBIENT_SHADER, (m, d) => log.error(m, d));
  }

  /** The glow over the whole canvas (the viewport), under the picture. */
  private drawGlow(now: number): void {
    const gl = this.gl!;
    this.buildAmbientProgram();
    const colors = this.glow.advance(now);
    if (!this.ambientProgram || !colors) return;
    gl.useProgram(this.ambientProgram);
    const u = (name: string) => gl.getUniformLocation(this.ambientProgram!, name);
    gl.uniform3fv(u('uGlow'), colors);
    gl.uniform1f(u('uTime'), now / 1000);
    gl.uniform1f(u('uStrength'), AMBIENT_STRENGTH);
    gl.bindVertexArray(this.vao);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    gl.bindVertexArray(null);
  }

  private vrContent(): VRContent {
    return { half: this.vrHalf, fisheye: this.vrFisheye, eyeAspect: this.vrStereoSbs ? this.vrTexAspect / 2 : this.vrTexAspect };
  }

  /** The uploaded frame seen through the camera, filling the canvas. */
  private drawVRFrame(frame: VideoFrame): void {
    const gl = this.gl!;
    const program = this.vrProgram!;
    const W = this.canvas.width;
    const H = this.canvas.height;
    this.vrTexAspect = frame.displayWidth / frame.displayHeight;
    const content = this.vrContent();
    this.vrCamera.setContent(content);
    this.vrCamera.setViewportAspect(W / H);
    const spans = contentSpans(content);
    // A full 360° mono picture is filtered across its seam.
    const wrap = !this.vrHalf && !this.vrFisheye && !this.vrStereoSbs && !this.vrStereographic;
    gl.viewport(0, 0, W, H);
    gl.clearColor(0, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.useProgram(program);
    const u = (name: string) => gl.getUniformLocation(program, name);
    const view = this.vrCamera.view();
    gl.uniform1i(u('uTexture'), 0);
    gl.uniform1f(u('uYaw'), view.yaw);
    gl.uniform1f(u('uPitch'), view.pitch);
    gl.uniform1f(u('uFov'), view.fov);
    gl.uniform1f(u('uAspect'), W / H);
    gl.uniform1f(u('uLonSpan'), spans.longitude);
    gl.uniform1f(u('uLatSpan'), spans.latitude);
    gl.uniform1i(u('uMapping'), this.vrStereographic ? 2 : this.vrFisheye ? 1 : 0);
    gl.uniform1i(u('uStereoSbs'), this.vrStereoSbs ? 1 : 0);
    gl.uniform1f(u('uTexAspect'), this.vrTexAspect);
    gl.uniform1f(u('uFisheyeFov'), VR_FISHEYE_FOV);
    gl.uniform1f(u('uPlanetScale'), VR_PLANET_SCALE);
    const ratio = this.canvas.clientWidth > 0 ? W / this.canvas.clientWidth : 1;
    const [tl, tr, br, bl] = this.cornerRadii.map((r) => r * ratio);
    gl.uniform4f(u('uRadii'), tl, tr, br, bl);
    gl.uniform2f(u('uHalfSize'), W / 2, H / 2);
    gl.uniform2f(u('uOrigin'), 0, 0);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, this.texture);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, wrap ? gl.REPEAT : gl.CLAMP_TO_EDGE);
    gl.bindVertexArray(this.vao);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    gl.bindVertexArray(null);
    if (this.pictureHeightFraction !== 1) {
      this.pictureHeightFraction = 1;
      this.subtitles.layout(this.containerWidth, this.containerHeight, 1);
    }
  }

  // ---- 360° / 180° view --------------------------------------------------

  /** Turns the view on or off; each switch starts at the initial view direction. */
  setVR360(on: boolean): void {
    if (on === this.vr360Enabled) return;
    this.vr360Enabled = on;
    this.vrCamera.reset();
    if (this.vrStereographic) this.vrCamera.lookAtNadir();
    this.vrCamera.settle();
    if (on) {
      this.buildVRProgram();
    } else {
      this.stopVRAnimation();
      const gl = this.gl;
      if (gl && this.texture && !this.contextLost) {
        gl.bindTexture(gl.TEXTURE_2D, this.texture);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      }
    }
    this.forceSnap = true;
    if (this.lastRenderedFrame) this.drawFrame(this.lastRenderedFrame);
  }

  /** What the picture is: 180° (else 360°), equidistant fisheye, side-by-side stereo, shown as a little planet. */
  setVRProjection(half: boolean, fisheye = false, sideBySide = false, stereographic = false): void {
    const enteringPlanet = stereographic && !this.vrStereographic;
    this.vrHalf = half;
    this.vrFisheye = fisheye;
    this.vrStereoSbs = sideBySide;
    this.vrStereographic = stereographic;
    this.vrCamera.setContent(this.vrContent());
    if (enteringPlanet) this.vrCamera.lookAtNadir();
    if (this.vr360Enabled) this.redrawVR();
  }

  /** Drags the view by (dx, dy) pixels of a viewport `size` pixels across. */
  nudgeVR360(dx: number, dy: number, size: number): void {
    if (!this.vr360Enabled) return;
    this.vrCamera.nudge(dx, dy, size);
    this.animateVR();
  }

  zoomVR360(delta: number): void {
    if (!this.vr360Enabled) return;
    this.vrCamera.zoom(delta);
    this.animateVR();
  }

  resetVRView(): void {
    this.vrCamera.reset();
    if (this.vr360Enabled) this.animateVR();
  }

  getVRView(): VRView { return this.vrCamera.view(); }
  isVR360Enabled(): boolean { return this.vr360Enabled; }

  private redrawVR(): void {
    if (!this.isPlaying && this.lastRenderedFrame) this.drawFrame(this.lastRenderedFrame);
  }

  /** Steps the camera on animation frames until it rests; while paused each step redraws. */
  private animateVR(): void {
    if (this.vrAnimation || typeof requestAnimationFrame !== 'function') return;
    const step = () => {
      this.vrAnimation = 0;
      const moving = this.vrCamera.step();
      this.redrawVR();
      if (moving && this.vr360Enabled) this.vrAnimation = requestAnimationFrame(step);
    };
    this.vrAnimation = requestAnimationFrame(step);
  }

  private stopVRAnimation(): void {
    if (this.vrAnimation) cancelAnimationFrame(this.vrAnimation);
    this.vrAnimation = 0;
  }

  private updateLetterbox(): void {
    const before = this.letterboxColor.map(Math.round).join(',');
    this.letterboxColor = this.letterboxColor.map((c, i) => {
      const next = c + (this.letterboxTarget[i] - c) * LETTERBOX_EASE;
      return Math.abs(next - this.letterboxTarget[i]) < 0.5 ? this.letterboxTarget[i] : next;
    }) as Rgb;
    const after = this.letterboxColor.map(Math.round).join(',');
    if (after !== before || !this.canvas.style.backgroundColor) this.canvas.style.backgroundColor = `rgb(${after})`;
  }

  /** Adaptive resolution (first 60 draws) and depth (long draws of high-bit-depth frames). */
  private measurePaint(ms: number): void {
    if (!this.dprChecked) {
      this.paintSamples.push(ms);
      if (this.paintSamples.length >= PAINT_SAMPLE_COUNT) {
        this.dprChecked = true;
        const average = this.paintSamples.reduce((a, b) => a + b, 0) / this.paintSamples.length;
        if (average > PAINT_THRESHOLD_MS && this._maxDpr > 1) {
          log.info(`Adaptive DPR: average draw ${average.toFixed(1)}ms, capping the pixel ratio at 1`);
          this._maxDpr = 1;
          if (this.containerWidth > 0) this.resize(this.containerWidth, this.containerHeight, true);
        }
      }
    }
    if (this.halfFloat) {
      this.longPaints.push(ms > LONG_PAINT_MS);
      if (this.longPaints.length > LONG_PAINT_WINDOW) this.longPaints.shift();
      if (this.longPaints.filter(Boolean).length > LONG_PAINT_LIMIT) {
        log.info('Adaptive bit depth: slow half-float draws, switching to 8-bit textures');
        this.halfFloat = false;
        this.isHighBitDepth = false;
      }
    }
  }

  // ---- frames ---------------------------------------------------------

  queueFrame(frame: VideoFrame): void {
    if (!this.frameQueue.push(frame)) {
      log.warn(`Frame queue overflow, dropping frame. Queue size: ${QUEUE_REFUSE_AT}`);
    }
  }

  /** Draws `frame` now and keeps it as the last frame (the renderer owns it). */
  render(frame: VideoFrame): void {
    this.drawFrame(frame);
    this.keepLast(frame);
  }

  private keepLast(frame: VideoFrame): void {
    if (this.lastRenderedFrame && this.lastRenderedFrame !== frame) this.lastRenderedFrame.close();
    this.lastRenderedFrame = frame;
  }

  clearQueue(): void {
    this.frameQueue.clear();
    this.resetTiming();
    this.presentedSinceClearCount = 0;
    this.justSeeked = true;
  }

  spliceQueue(timeUs: number, frames: VideoFrame[]): number {
    this.frameQueue.dropFrom(timeUs);
    let queued = 0;
    for (const frame of frames) {
      if (frame.timestamp < timeUs) frame.close();
      else if (this.frameQueue.push(frame)) queued++;
    }
    this.perf.restartWindows();
    return queued;
  }

  dropStaleFrames(time: number, tolerance = 0.2): number {
    const dropped = this.frameQueue.dropOlderThan((time - tolerance) * 1_000_000);
    if (dropped > 0) {
      this.framesDropped += dropped;
      this.resetTiming();
    }
    return dropped;
  }

  renderPosterImage(image: CanvasImageSource): void {
    try {
      this.render(new VideoFrame(image, { timestamp: 0 }));
    } catch (error) {
      log.warn('Failed to wrap poster image as VideoFrame', error);
    }
  }

  private resetTiming(): void {
    this.presentationStartTime = 0;
    this.presentationStartPts = -1;
    this.lastPresentedPts = -1;
    this.syncedToAudio = false;
    this.framesPresented = 0;
  }

  // ---- presentation ---------------------------------------------------

  setAudioTimeProvider(audioTime: (() => number) | null, healthy: (() => boolean) | null = null, startLead: (() => number) | null = null): void {
    this.getAudioTime = audioTime;
    this._isAudioHealthy = healthy;
    this._audioStartLead = startLead;
  }

  requestAudioReanchor(): void {
    this.reanchorRequested = true;
    this.syncedToAudio = false;
  }

  private startLeadMs(): number {
    const lead = this._audioStartLead?.() ?? 0;
    return lead > 0 ? Math.min(lead, MAX_AUDIO_START_LEAD_S) * 1000 : 0;
  }

  startPresentationLoop(): void {
    if (!this.isVideoConfigured || this.pictureSuspended) {
      this.startSubtitleClock();
      return;
    }
    this.isPlaying = true;
    if (this.frameQueue.length === 0) {
      this.lastPresentedPts = -1;
      this.framesPresented = 0;
    } else {
      const from = this.lastPresentedPts >= 0 ? this.lastPresentedPts : this.frameQueue.head!.timestamp / 1_000_000;
      this.presentationStartTime = performance.now() + this.startLeadMs();
      this.presentationStartPts = from;
      this.requestAudioReanchor();
    }
    if (!this.rafId) this.rafId = requestAnimationFrame(this.tick);
  }

  stopPresentationLoop(): void {
    this.isPlaying = false;
    if (this.rafId) cancelAnimationFrame(this.rafId);
    this.rafId = 0;
    this.perf.restartWindows();
    this.stopSubtitleClock();
  }

  /** The medium ended with pictures still queued (not yet due, or held by a start lead): the latest is drawn now. */
  showLastQueued(): void {
    const queue = this.frameQueue;
    if (queue.length === 0 || !this.isVideoConfigured || this.pictureSuspended) return;
    this.framesDropped += queue.dropFirst(queue.length - 1);
    this.framesPresented++;
    this.present(queue.take(0));
  }

  setPictureSuspended(on: boolean): void {
    this.pictureSuspended = on;
    if (on) {
      if (this.rafId) cancelAnimationFrame(this.rafId);
      this.rafId = 0;
      this.startSubtitleClock();
    } else {
      this.stopSubtitleClock();
      if (this.isPlaying) this.startPresentationLoop();
    }
  }

  setPlaybackRate(rate: number): void {
    const clamped = Math.min(4, Math.max(0.25, Number.isFinite(rate) ? rate : 1));
    if (this.isPlaying && this.presentationStartPts >= 0) {
      const now = this.getCurrentPlaybackTime();
      this.presentationStartTime = performance.now();
      this.presentationStartPts = now;
    }
    this.playbackRate = clamped;
    this.requestAudioReanchor();
  }

  private readonly tick = (): void => {
    this.rafId = 0;
    if (!this.isPlaying || this.pictureSuspended) return;
    this.rafId = requestAnimationFrame(this.tick);
    this.presentStep();
  };

  /**
   * One presentation step: the frame due now goes on screen. Animation frames run it; in
   * picture-in-picture on a hidden page the controller's background ticker does.
   */
  presentStep(): void {
    if (!this.isPlaying || this.pictureSuspended) return;
    const tickStart = performance.now();
    let t = this.getCurrentPlaybackTime();
    if (t < 0 && this.lastPresentedPts < 0 && this.frameQueue.length > 0) t = 0;
    if (this.frameQueue.length > 0) {
      const index = this.selectFrameForPresentation(t);
      if (index >= 0) {
        this.present(this.frameQueue.take(index));
      } else if (this.perf.fpsCap === 0 && this.videoFrameRate >= 60 && this.frameQueue.head) {
        const i = 1 / this.videoFrameRate;
        const head = this.frameQueue.head.timestamp / 1_000_000;
        if (head <= t + i && head >= t - 2 * i && head >= this.lastPresentedPts - 0.0005) this.present(this.frameQueue.take(0));
      }
    }
    this.subtitles.update();
    this.perf.sample({
      now: tickStart,
      cost: performance.now() - tickStart,
      framesReady: this.frameQueue.length > 0,
      presented: this.framesPresented,
      audioHealthy: this._isAudioHealthy?.() ?? true,
      rate: this.playbackRate,
    });
  }

  private present(frame: VideoFrame): void {
    const time = frame.timestamp / 1_000_000;
    this.drawFrame(frame);
    this.lastPresentedPts = time;
    this._lastPresentAt = performance.now();
    this.presentedSinceClearCount++;
    this.onFramePresented?.(time);
    // The frame on screen is kept for redraws; the previous one is closed.
    this.keepLast(frame);
  }

  getCurrentPlaybackTime(): number {
    const audio = this.getAudioTime;
    if (!this.isVideoConfigured || this.subtitleClock) return audio ? audio() : -1;
    if (!this.isPlaying) {
      if (this.lastPresentedPts >= 0) return this.lastPresentedPts;
      return this.presentationStartPts > 0 ? this.presentationStartPts : -1;
    }
    const rate = this.playbackRate;
    const elapsed = (performance.now() - this.presentationStartTime) / 1000;
    let v = this.presentationStartPts >= 0 ? this.presentationStartPts + Math.max(0, elapsed) * rate : -1;
    const slowHfr = rate < 0.99 && this.videoFrameRate >= 50;
    if (audio) {
      const a = audio();
      const healthy = this._isAudioHealthy ? this._isAudioHealthy() : true;
      if (a >= 0) this.lastKnownAudioTime = a;
      if (a >= 0 && healthy) {
        const s = Math.min(rate, 1);
        if (!this.syncedToAudio) {
          const drift = Math.abs(v - a);
          if (this.reanchorRequested || v < 0 || (this.framesPresented <= 3 && drift > 0.03 * s) || drift > 0.4 * s) {
            this.reanchorRequested = false;
            this.presentationStartTime = performance.now() + this.startLeadMs();
            this.presentationStartPts = a;
            return a;
          }
          this.syncedToAudio = true;
          log.debug('Soft A/V sync');
        } else if (this.framesPresented > 30 && this.startLeadMs() === 0) {
          const drift = v - a;
          if (Math.abs(drift) > Math.min(slowHfr ? 0.05 : 0.15, 0.15 * s)) {
            this.presentationStartPts -= drift * (slowHfr ? 0.5 : 0.25);
            v = this.presentationStartPts + Math.max(0, elapsed) * rate;
          }
        }
        return v;
      }
      if (slowHfr && this.syncedToAudio && this.lastKnownAudioTime >= 0) return Math.min(v, this.lastKnownAudioTime + 0.15);
    }
    return v;
  }

  /** Index of the frame to show now, or -1. Drops (closes) frames that can no longer be shown. */
  selectFrameForPresentation(t: number): number {
    const queue = this.frameQueue;
    const i = 1 / this.videoFrameRate;
    const now = performance.now();
    if (this.lastPresentedPts < 0) {
      const a = this.getAudioTime?.() ?? -1;
      if (a >= 0) {
        let n = 0;
        while (n < queue.length - 1 && queue.frames[n].timestamp / 1e6 < a - 0.2) n++;
        this.framesDropped += queue.dropFirst(n);
      }
      const head = queue.head!;
      this.framesPresented = 1;
      this.presentationStartTime = now + this.startLeadMs();
      this.presentationStartPts = head.timestamp / 1e6;
      this.syncedToAudio = false;
      this.justSeeked = false;
      log.debug(`First frame: pts=${this.presentationStartPts}s`);
      return 0;
    }
    const cap = this.perf.fpsCap;
    if (cap > 0 || this.videoFrameRate < 20) {
      const interval = 1 / (cap || this.videoFrameRate);
      const due = this.lastPresentedPts + interval;
      const slack = cap > 0 ? Math.min(0.05, 0.5 * interval) : 0.05;
      if (t < due - slack) {
        if (!cap) {
          let n = 0;
          while (n < queue.length - 1 && queue.frames[n].timestamp / 1e6 < due - 0.2) n++;
          this.framesDropped += queue.dropFirst(n);
        }
        return -1;
      }
    }
    const windowS = (this.justSeeked ? 3 : 1.5) * i;
    const times = this.frameTimes;
    times.length = 0;
    for (const frame of queue.frames) {
      const ft = frame.timestamp / 1e6;
      if (ft > t + windowS) break;
      times.push(ft);
    }
    const due = dueFrame(times, t, this.lastPresentedPts, windowS, i);
    const refused = due.refused;
    let candidate = due.index;
    if (this.justSeeked && candidate >= 0) {
      const ct = queue.frames[candidate].timestamp / 1e6;
      if (t - ct > Math.max(0.12, 4 * i) && now - this._lastPresentAt < 500) {
        this.framesDropped += queue.dropFirst(candidate + 1);
        return -1;
      }
    }
    if (candidate >= 0) this.justSeeked = false;
    let stale = 0;
    const limit = candidate >= 0 ? candidate : queue.length;
    while (stale < limit && queue.frames[stale].timestamp / 1e6 < t - Math.max(2, 2 * i)) stale++;
    if (stale > 0) {
      this.framesDropped += queue.dropFirst(stale);
      if (candidate >= 0) candidate -= stale;
    }
    if (candidate < 0) {
      if (refused > 0) {
        this._backwardsRefused = refused;
        if (!this.backwardsSince) this.backwardsSince = now;
        const held = now - this.backwardsSince;
        if (held > BACKWARDS_REPORT_AFTER_MS && now - this._backwardsReportedAt > BACKWARDS_REPORT_EVERY_MS) {
          this._backwardsReportedAt = now;
          log.warn(`Picture held at ${this.lastPresentedPts}s for ${Math.round(held)}ms — ${refused} frame(s) refused as older than what is on screen (queue ${queue.length}, head ${(queue.head?.timestamp ?? 0) / 1e6}, clock ${t}s)`);
        }
      }
      return -1;
    }
    this._backwardsRefused = 0;
    this.backwardsSince = 0;
    this.framesDropped += queue.dropFirst(candidate);
    this.framesPresented++;
    return 0;
  }

  // ---- subtitles --------------------------------------------------------

  /**
   * The time the overlay picks its cue for: the controller's clock when it hands one over (the
   * presentation loop keeps running through a seek made while paused, and its own time would run
   * on), else the picture's or the sound's time.
   */
  private subtitleTime(): number {
    if (this.subtitleTimeSource) return this.subtitleTimeSource();
    return this.isVideoConfigured && !this.subtitleClock ? this.getCurrentPlaybackTime() : this.getAudioTime?.() ?? -1;
  }

  setSubtitleTimeSource(source: (() => number) | null): void { this.subtitleTimeSource = source; }

  private startSubtitleClock(): void {
    if (this.subtitleClock) return;
    this.subtitleClock = setInterval(() => this.subtitles.update(), 100);
  }

  private stopSubtitleClock(): void {
    if (this.subtitleClock) clearInterval(this.subtitleClock);
    this.subtitleClock = null;
  }

  setSubtitleOverlay(element: HTMLElement | null): void { this.subtitles.setElement(element); }
  getSubtitleOverlay(): HTMLElement | null { return this.subtitles.element; }
  setSubtitleCues(cues: SubtitleCue[]): void { this.subtitles.setCues(cues); }
  setSubtitleDelay(seconds: number): void { this.subtitles.setDelay(seconds); }
  getSubtitleDelay(): number { return this.subtitles.delay; }
  setSubtitleHeld(on: boolean): void { this.subtitles.setHeld(on); }
  setSubtitleControlsPadding(px: number): void { this.subtitles.setControlsPadding(px, this.containerHeight || 672); }
  setSubtitleFormat(format: string): void { this.subtitles.setFormat(format); }
  getAllCues(): Array<{ start: number; end: number; text: string }> { return this.subtitles.textCues(); }
  clearSubtitles(): void { this.subtitles.clear(); }

  // ---- queries and wiring ---------------------------------------------------

  getCurrentTime(): number { return this.currentTime; }
  getLastPresentedTime(): number { return this.lastPresentedPts; }
  getQueueSize(): number { return this.frameQueue.length; }
  hasQueuedFrames(): boolean { return this.frameQueue.length > 0; }
  getHeadFrameTime(): number { return this.frameQueue.head ? this.frameQueue.head.timestamp / 1e6 : -1; }
  queuedPtsRange(): { first: number; last: number } | null {
    const f = this.frameQueue.frames;
    return f.length ? { first: f[0].timestamp / 1e6, last: f[f.length - 1].timestamp / 1e6 } : null;
  }
  presentedSinceClear(): number { return this.presentedSinceClearCount; }
  getFrameStats(): { presented: number; dropped: number } { return { presented: this.framesPresented, dropped: this.framesDropped }; }
  getStats() {
    return {
      framesPresented: this.framesPresented,
      frameQueueSize: this.frameQueue.length,
      colorSpace: this.drawingColorSpace,
      resolution: this.width && this.height ? `${this.width}x${this.height}` : 'N/A',
      syncedToAudio: this.syncedToAudio,
    };
  }
  getCurrentFrame(): VideoFrame | null { return this.lastRenderedFrame; }
  isHostContended(): boolean { return this.perf.hostContended; }
  isDecodeBound(): boolean { return this.perf.decodeBound; }
  get presentFpsCap(): number { return this.perf.fpsCap; }
  setVideoBacklogProvider(provider: (() => number) | null): void { this.perf.backlog = provider; }
  setOnPerformanceDegrade(callback: (() => void) | null): void { this.perf.onDegrade = callback; }
  setShouldMeasurePerf(callback: (() => boolean) | null): void { this.perf.shouldMeasure = callback; }

  clear(): void {
    const gl = this.gl;
    if (!gl || this.contextLost) return;
    gl.viewport(0, 0, this.canvas.width, this.canvas.height);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
  }

  fillBlack(): void {
    const gl = this.gl;
    if (!gl || this.contextLost) return;
    gl.viewport(0, 0, this.canvas.width, this.canvas.height);
    gl.clearColor(0, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
  }

  getCanvas(): HTMLCanvasElement { return this.canvas; }

  destroy(): void {
    this.stopPresentationLoop();
    if (this.fitAnimation) cancelAnimationFrame(this.fitAnimation);
    this.fitAnimation = 0;
    this.stopVRAnimation();
    this.lastRenderedFrame?.close();
    this.lastRenderedFrame = null;
    this.uploadedFrame = null;
    this.frameQueue.clear();
    this.clear();
    this.subtitles.clear();
    const gl = this.gl;
    if (gl && !this.contextLost) {
      gl.deleteTexture(this.texture);
      gl.deleteProgram(this.program);
      gl.deleteProgram(this.vrProgram);
      gl.deleteProgram(this.ambientProgram);
      this.barMirror.release(gl);
      this.ambientMirror.release(gl);
      this.frameUpload.release(gl);
      gl.deleteBuffer(this.vbo);
      gl.deleteVertexArray(this.vao);
      if (!this.canvas.isConnected) gl.getExtension('WEBGL_lose_context')?.loseContext();
    }
    this.texture = this.program = this.vrProgram = this.ambientProgram = this.vbo = this.vao = null;
    this.canvas.removeEventListener('webglcontextlost', this.onContextLost);
    this.canvas.removeEventListener('webglcontextrestored', this.onContextRestored);
  }
}
