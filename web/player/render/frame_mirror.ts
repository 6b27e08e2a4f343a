// A small copy of the uploaded frame, drawn into an off-screen 8-bit target and read back for
// the renderer's colour sampling and black-bar detection. Each read is one tiny draw and a
// readPixels of width x height pixels, never the full-size frame.
import type { FrameSample } from './black_bars';

export class FrameMirror {
  private target: WebGLTexture | null = null;
  private framebuffer: WebGLFramebuffer | null = null;
  private readonly pixels: Uint8Array;

  constructor(readonly width: number, readonly height: number) {
    this.pixels = new Uint8Array(width * height * 4);
  }

  /** Runs `draw` into the mirror (its viewport already set) and answers the pixels, rows top first. */
  read(gl: WebGL2RenderingContext, draw: () => void): FrameSample | null {
    if (!this.framebuffer && !this.create(gl)) return null;
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.framebuffer);
    try {
      gl.viewport(0, 0, this.width, this.height);
      draw();
      gl.readPixels(0, 0, this.width, this.height, gl.RGBA, gl.UNSIGNED_BYTE, this.pixels);
    } finally {
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    }
    // The picture's top is drawn at the target's top, which readPixels returns last.
    const rows = new Uint8Array(this.pixels.length);
    const stride = this.width * 4;
    for (let y = 0; y < this.height; y++) rows.set(this.pixels.subarray((this.height - 1 - y) * stride, (this.height - y) * stride), y * stride);
    return { width: this.width, height: this.height, data: rows };
  }

  private create(gl: WebGL2RenderingContext): boolean {
    this.target = gl.createTexture();
    this.framebuffer = gl.createFramebuffer();
    if (!this.target || !this.framebuffer) return false;
    gl.bindTexture(gl.TEXTURE_2D, this.target);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, this.width, this.height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, this.target, 0);
    const complete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    if (!complete) this.release(gl);
    return complete;
  }

  /** Frees the target; after a context loss `gl` is null and the handles are only dropped. */
  release(gl: WebGL2RenderingContext | null): void {
    if (gl) {
      gl.deleteFramebuffer(this.framebuffer);
      gl.deleteTexture(this.target);
    }
    this.framebuffer = null;
    this.target = null;
  }
}
