// Puts a decoded frame into the renderer's RGBA texture. Handing the VideoFrame itself to
// texImage2D is the engine's own path, the fast one for frames that live on the GPU; for frames in
// memory some engines take a slow conversion there (in a software GL, 120-330 ms for a 720p or
// 1080p frame, far beyond a frame's time). The memory path copies the frame's planes out
// (VideoFrame.copyTo, used only where it completes within the call) and uploads them as plain
// textures; YUV is turned into RGB by one small pass into the same texture. Each pixel format
// (and size) takes the memory path first and keeps it while it stays cheap; otherwise both paths are timed
// on a few frames and the faster one stays.
import { createLogger } from '../log';
import { compileProgram } from './shaders';
import { planeLayout, yuvConversion, type PlaneLayout, type YuvConversion } from './frame_planes';

const log = createLogger('FrameUpload');

/** A memory upload at most this long (ms, the mean over the timed frames) is kept without a comparison. */
const CHEAP_UPLOAD_MS = 8;
const TIMED_FRAMES = 4;
/** Frames whose copy did not complete within the call after which a format stays on the direct path. */
const ASYNC_COPIES_TO_GIVE_UP = 2;
const SENTINEL = [0x5a, 0xa5, 0x3c, 0xc3];

const YUV_SHADER = `#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uY;
uniform sampler2D uU;
uniform sampler2D uV;
uniform bool uInterleaved;
uniform mat3 uMatrix;
uniform vec3 uOffset;
out vec4 outColor;
void main() {
  // The target's first row is the picture's first row (texture rows, not the screen's).
  vec2 at = vec2(vUv.x, 1.0 - vUv.y);
  float y = texture(uY, at).r;
  vec2 c = uInterleaved ? texture(uU, at).rg : vec2(texture(uU, at).r, texture(uV, at).r);
  outColor = vec4(clamp(uMatrix * (vec3(y, c) - uOffset), 0.0, 1.0), 1.0);
}`;

type Way = 'memory' | 'direct';

interface FormatChoice {
  /** Decided way, or null while timing. */
  way: Way | null;
  memoryMs: number[];
  directMs: number[];
  asyncCopies: number;
}

export class FrameUpload {
  private readonly choices = new Map<string, FormatChoice>();
  private buffer = new Uint8Array(0);
  private program: WebGLProgram | null = null;
  private vao: WebGLVertexArrayObject | null = null;
  private vbo: WebGLBuffer | null = null;
  private framebuffer: WebGLFramebuffer | null = null;
  private readonly planeTextures: (WebGLTexture | null)[] = [null, null, null];
  /** The target texture's storage as last allocated here. */
  private targetTexture: WebGLTexture | null = null;
  private targetWidth = 0;
  private targetHeight = 0;
  /** The framebuffer over the target's current storage was found complete. */
  private targetComplete = false;

  /**
   * Uploads `frame` into `texture` (bound to TEXTURE_2D afterwards). `direct` is the engine's own
   * upload of the frame, used where the memory path does not apply or is the slower one.
   */
  upload(gl: WebGL2RenderingContext, texture: WebGLTexture, frame: VideoFrame, direct: () => void): void {
    // Per format and size: a track of another size may take the other way.
    const key = `${frame.format} ${frame.codedWidth}x${frame.codedHeight}`;
    let choice = this.choices.get(key);
    if (!choice) {
      choice = { way: null, memoryMs: [], directMs: [], asyncCopies: 0 };
      this.choices.set(key, choice);
    }
    const tryMemory = choice.way === 'memory' || (choice.way === null && choice.memoryMs.length < TIMED_FRAMES);
    const started = performance.now();
    if (tryMemory && this.uploadFromMemory(gl, texture, frame, choice)) {
      if (choice.way === null) this.time(key, choice, choice.memoryMs, performance.now() - started);
      return;
    }
    direct();
    if (choice.way === null && choice.memoryMs.length >= TIMED_FRAMES) this.time(key, choice, choice.directMs, performance.now() - started);
  }

  private time(key: string, choice: FormatChoice, samples: number[], ms: number): void {
    samples.push(ms);
    const mean = (list: number[]) => list.reduce((a, b) => a + b, 0) / list.length;
    // The first memory upload allocates the textures: it is left out of the mean.
    const memory = choice.memoryMs.length > 1 ? mean(choice.memoryMs.slice(1)) : Infinity;
    const direct = choice.directMs.length > 0 ? mean(choice.directMs) : Infinity;
    if (choice.memoryMs.length < TIMED_FRAMES) return;
    if (choice.directMs.length === 0) {
      if (memory <= CHEAP_UPLOAD_MS) choice.way = 'memory';
    } else if (direct >= memory) {
      // One slow direct upload settles it: each costs a frame's time or more where it is slow.
      choice.way = 'memory';
    } else if (choice.directMs.length === TIMED_FRAMES - 1) choice.way = 'direct';
    if (choice.way) log.info(`${key} frames upload ${choice.way === 'memory' ? 'from copied planes' : 'directly'} (memory ${memory.toFixed(1)} ms${Number.isFinite(direct) ? `, direct ${direct.toFixed(1)} ms` : ''})`);
  }

  /** False when the frame cannot take the memory path; the texture is left as it was. */
  private uploadFromMemory(gl: WebGL2RenderingContext, texture: WebGLTexture, frame: VideoFrame, choice: FormatChoice): boolean {
    const rect = frame.visibleRect;
    if (!rect || rect.x % 2 !== 0 || rect.y % 2 !== 0) return this.giveUp(choice);
    const layout = planeLayout(frame.format, rect.width, rect.height);
    if (!layout) return this.giveUp(choice);
    const conversion = layout.format === 'I420' || layout.format === 'NV12'
      ? yuvConversion(frame.colorSpace?.matrix, frame.colorSpace?.fullRange, layout.height) : null;
    if ((layout.format === 'I420' || layout.format === 'NV12') && !conversion) return this.giveUp(choice);
    if (!this.copyOut(frame, layout)) {
      if (++choice.asyncCopies >= ASYNC_COPIES_TO_GIVE_UP) this.giveUp(choice);
      return false;
    }
    if (conversion) return this.convert(gl, texture, layout, conversion);
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, layout.width, layout.height, 0, gl.RGBA, gl.UNSIGNED_BYTE, this.buffer, 0);
    this.targetTexture = null;
    return true;
  }

  private giveUp(choice: FormatChoice): false {
    choice.way = 'direct';
    return false;
  }

  /**
   * Copies the frame's visible planes into the buffer. True only when the copy is complete on
   * return: the end of the last plane holds a marker before the call, which a finished copy has
   * overwritten (a copy still pending leaves it; the rare frame whose own bytes equal it just
   * takes the direct path).
   */
  private copyOut(frame: VideoFrame, layout: PlaneLayout): boolean {
    if (this.buffer.length < layout.size) this.buffer = new Uint8Array(layout.size);
    const end = layout.size - SENTINEL.length;
    this.buffer.set(SENTINEL, end);
    try {
      frame.copyTo(this.buffer, { layout: layout.planes.map(({ offset, stride }) => ({ offset, stride })) }).catch(() => {});
    } catch {
      return false;
    }
    return SENTINEL.some((value, i) => this.buffer[end + i] !== value);
  }

  private convert(gl: WebGL2RenderingContext, texture: WebGLTexture, layout: PlaneLayout, conversion: YuvConversion): boolean {
    if (!this.ensureProgram(gl)) return false;
    const interleaved = layout.format === 'NV12';
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    layout.planes.forEach((plane, index) => {
      gl.activeTexture(gl.TEXTURE1 + index);
      gl.bindTexture(gl.TEXTURE_2D, this.planeTexture(gl, index));
      const chroma = interleaved && index === 1;
      const data = this.buffer.subarray(plane.offset, plane.offset + plane.stride * plane.height);
      gl.texImage2D(gl.TEXTURE_2D, 0, chroma ? gl.RG8 : gl.R8, plane.width, plane.height, 0, chroma ? gl.RG : gl.RED, gl.UNSIGNED_BYTE, data);
    });
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, texture);
    if (this.targetTexture !== texture || this.targetWidth !== layout.width || this.targetHeight !== layout.height) {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, layout.width, layout.height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      this.targetTexture = texture;
      this.targetComplete = false;
      this.targetWidth = layout.width;
      this.targetHeight = layout.height;
    }
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
    gl.bindTexture(gl.TEXTURE_2D, null);
    try {
      // The status query waits for the GPU to catch up (a whole frame's work in a software GL):
      // asked once per target storage, which alone decides it.
      if (!this.targetComplete) {
        if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) return false;
        this.targetComplete = true;
      }
      gl.viewport(0, 0, layout.width, layout.height);
      const program = this.program!;
      gl.useProgram(program);
      const u = (name: string) => gl.getUniformLocation(program, name);
      gl.uniform1i(u('uY'), 1);
      gl.uniform1i(u('uU'), 2);
      gl.uniform1i(u('uV'), interleaved ? 2 : 3);
      gl.uniform1i(u('uInterleaved'), interleaved ? 1 : 0);
      gl.uniformMatrix3fv(u('uMatrix'), false, conversion.matrix);
      gl.uniform3fv(u('uOffset'), conversion.offset);
      gl.bindVertexArray(this.vao);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      gl.bindVertexArray(null);
      return true;
    } finally {
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, null, 0);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.bindTexture(gl.TEXTURE_2D, texture);
    }
  }

  private planeTexture(gl: WebGL2RenderingContext, index: number): WebGLTexture | null {
    if (this.planeTextures[index]) return this.planeTextures[index];
    const texture = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    this.planeTextures[index] = texture;
    return texture;
  }

  private ensureProgram(gl: WebGL2RenderingContext): boolean {
    if (this.program) return true;
    this.program = compileProgram(gl, YUV_SHADER, (m, d) => log.error(m, d));
    this.framebuffer = gl.createFramebuffer();
    this.vao = gl.createVertexArray();
    this.vbo = gl.createBuffer();
    if (!this.program || !this.framebuffer || !this.vao || !this.vbo) {
      this.release(gl);
      return false;
    }
    gl.bindVertexArray(this.vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, this.vbo);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 16, 0);
    gl.enableVertexAttribArray(1);
    gl.vertexAttribPointer(1, 2, gl.FLOAT, false, 16, 8);
    gl.bindVertexArray(null);
    return true;
  }

  /**
   * Pays the first conversion's set-up ahead of the first frame: the program is compiled and
   * `texture` gets RGBA storage of `width` x `height`, whose framebuffer is checked once (both wait
   * for the GPU, tens of milliseconds in a software GL).
   */
  prepare(gl: WebGL2RenderingContext, texture: WebGLTexture, width: number, height: number): void {
    if (!(width > 0 && height > 0) || !this.ensureProgram(gl)) return;
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
    this.targetTexture = texture;
    this.targetWidth = width;
    this.targetHeight = height;
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
    this.targetComplete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, null, 0);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  }

  /**
   * Runs the conversion once on blank I420 planes of `width` x `height` into `texture` (given its
   * storage by `prepare`), with no query after it: a software GL's first run of the pass at that
   * size costs far more than its later ones, which otherwise falls in the first picture's draw.
   */
  warmUp(gl: WebGL2RenderingContext, texture: WebGLTexture, width: number, height: number): boolean {
    const layout = planeLayout('I420', width, height);
    const conversion = yuvConversion('bt709', false, height);
    if (!layout || !conversion || this.targetTexture !== texture || !this.targetComplete) return false;
    if (this.buffer.length < layout.size) this.buffer = new Uint8Array(layout.size);
    return this.convert(gl, texture, layout, conversion);
  }

  /** The texture was given storage elsewhere (the engine's own upload): the next conversion sets it again. */
  storageReplaced(): void {
    this.targetTexture = null;
  }

  /** Frees the GL objects; after a context loss `gl` is null and the handles are only dropped. */
  release(gl: WebGL2RenderingContext | null): void {
    if (gl) {
      gl.deleteProgram(this.program);
      gl.deleteFramebuffer(this.framebuffer);
      gl.deleteVertexArray(this.vao);
      gl.deleteBuffer(this.vbo);
      for (const texture of this.planeTextures) gl.deleteTexture(texture);
    }
    this.program = null;
    this.framebuffer = null;
    this.vao = null;
    this.vbo = null;
    this.planeTextures.fill(null);
    this.targetTexture = null;
  }
}
