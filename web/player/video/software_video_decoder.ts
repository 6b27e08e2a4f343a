// Decodes one video stream inside the engine (FFmpeg; dav1d for AV1) and hands out I420 or RGBA
// VideoFrames. Packets queue and are processed by one asynchronous loop that yields to the
// event loop after every 8 ms of work; the engine calls involved never suspend.
import { createLogger } from '../log';
import { yieldOverMessageChannel } from '../controller/scheduler';
import { ENGINE_EAGAIN, type WasmBindings } from '../wasm/wasm_bindings';
import { webCodecsColorSpace } from './codec_strings';

const log = createLogger('SoftwareVideoDecoder');

export const SOFTWARE_MAX_WIDTH = 1920;
const WORK_SLICE_MS = 8;
const SKIP_NON_REF = 1;
const SKIP_NONE = 0;
const LOW_FPS_SKIP_BELOW = 10;
const PACING_TOLERANCE = 0.9;

export interface VideoStreamTrack {
  id: number;
  codec: string;
  width?: number;
  height?: number;
  frameRate?: number;
  profile?: number;
  level?: number;
  extradata?: Uint8Array | null;
  colorPrimaries?: string;
  colorTransfer?: string;
  colorSpace?: string;
  pixelFormat?: string;
  colorRange?: string;
  streamColor?: { primaries?: string; transfer?: string; matrix?: string };
}

interface QueuedPacket {
  data: Uint8Array;
  pts: number;
  dts: number;
  keyframe: boolean;
  /** Set on the end-of-stream marker: called once the engine has handed out what it held. */
  drained?: () => void;
}

/** Output size for a decoded picture: its own, or 1920 wide (height in proportion) when wider. */
export function softwareOutputSize(width: number, height: number): { width: number; height: number } {
  if (width <= SOFTWARE_MAX_WIDTH) return { width, height };
  return { width: SOFTWARE_MAX_WIDTH, height: Math.max(1, Math.floor((height * SOFTWARE_MAX_WIDTH) / width)) };
}

export class SoftwareVideoDecoder {
  trackIndex = -1;
  targetFps = 0;
  /** µs of the last delivered frame, -1 = none. */
  lastProcessedTimestamp = -1;
  isConfigured = false;
  packetQueue: QueuedPacket[] = [];
  isProcessingQueue = false;
  onFrame: ((frame: VideoFrame) => void) | null = null;
  onError: ((error: unknown) => void) | null = null;
  private planarRefused = false;
  /** The packed planes of the latest I420 frame, reused for the next one. */
  private planeBuffer: Uint8Array | null = null;
  /** The stream's stated colour, given to its I420 frames. */
  private colorSpace: VideoColorSpaceInit = {};
  /** Bumped by flush/reset/close: a running loop drops what it decoded for an older generation. */
  private generation = 0;

  constructor(readonly bindings: WasmBindings) {}

  get configured(): boolean { return this.isConfigured; }
  get queueSize(): number { return this.packetQueue.length; }

  configure(track: VideoStreamTrack, targetFps = 0): boolean {
    const result = this.bindings.enableDecoder(track.id, track.extradata ?? null);
    if (result !== 0) {
      log.error(`Failed to enable software decoder for stream ${track.id}: ${result}`);
      return false;
    }
    this.trackIndex = track.id;
    this.colorSpace = webCodecsColorSpace(track) ?? {};
    if (/^(pc|jpeg)$/i.test(track.colorRange ?? '')) this.colorSpace.fullRange = true;
    this.targetFps = targetFps > 0 ? targetFps : 0;
    this.bindings.setSkipFrame(track.id, this.targetFps > 0 && this.targetFps < LOW_FPS_SKIP_BELOW ? SKIP_NON_REF : SKIP_NONE);
    this.isConfigured = true;
    this.lastProcessedTimestamp = -1;
    return true;
  }

  decode(data: Uint8Array, pts: number, dts: number, keyframe: boolean): void {
    if (!this.isConfigured) return;
    this.packetQueue.push({ data, pts, dts, keyframe });
    if (!this.isProcessingQueue) void this.processQueue();
  }

  setNonRefSkip(on: boolean): void {
    if (this.isConfigured) this.bindings.setSkipFrame(this.trackIndex, on ? SKIP_NON_REF : SKIP_NONE);
  }

  /**
   * End of the stream: decodes what is queued, then takes out the pictures the engine still holds
   * (a decoder with reordering keeps the last ones until told the stream has ended; a one-frame
   * clip keeps its only picture) and leaves the decoder ready for new packets.
   */
  drain(): Promise<void> {
    if (!this.isConfigured) return Promise.resolve();
    return new Promise((resolve) => {
      this.packetQueue.push({ data: new Uint8Array(0), pts: -1, dts: -1, keyframe: false, drained: resolve });
      if (!this.isProcessingQueue) void this.processQueue();
    });
  }

  flush(): void {
    this.settleDrains(this.packetQueue);
    this.packetQueue = [];
    this.generation++;
    if (this.isConfigured) this.bindings.flushDecoder(this.trackIndex);
  }

  reset(): void {
    this.flush();
    this.lastProcessedTimestamp = -1;
  }

  close(): void {
    this.reset();
    this.isConfigured = false;
    this.onFrame = null;
    this.onError = null;
    this.planeBuffer = null;
  }

  private async processQueue(): Promise<void> {
    this.isProcessingQueue = true;
    try {
      let sliceStart = performance.now();
      while (this.packetQueue.length > 0 && this.isConfigured) {
        const packet = this.packetQueue.shift()!;
        this.decodePacket(packet);
        if (performance.now() - sliceStart >= WORK_SLICE_MS) {
          await yieldOverMessageChannel();
          sliceStart = performance.now();
        }
      }
    } finally {
      this.isProcessingQueue = false;
      if (!this.isConfigured) this.settleDrains(this.packetQueue.splice(0));
    }
  }

  private settleDrains(packets: QueuedPacket[]): void {
    for (const packet of packets) packet.drained?.();
  }

  private decodePacket(packet: QueuedPacket): void {
    const stream = this.trackIndex;
    if (packet.drained) {
      if (this.bindings.drainDecoder(stream) >= 0) this.receiveFrames(this.lastProcessedTimestamp / 1_000_000);
      this.bindings.flushDecoder(stream);
      packet.drained();
      return;
    }
    let sent = this.bindings.sendPacket(stream, packet.data, packet.pts, packet.dts, packet.keyframe);
    if (sent === ENGINE_EAGAIN) {
      // The decoder holds output: take it, then the packet fits.
      this.receiveFrames(packet.pts);
      sent = this.bindings.sendPacket(stream, packet.data, packet.pts, packet.dts, packet.keyframe);
    }
    if (sent < 0) log.warn(`sendPacket failed: ${sent}`);
    this.receiveFrames(packet.pts);
  }

  private receiveFrames(packetPts: number): void {
    const stream = this.trackIndex;
    const generation = this.generation;
    while (generation === this.generation && this.bindings.receiveFrame(stream) === 0) {
      const framePts = this.bindings.getFramePts(stream);
      const timestamp = Math.round((framePts >= 0 ? framePts : packetPts) * 1_000_000);
      // Pacing: a frame too soon after the last delivered one is skipped; one earlier than it
      // (a seek back without reset) starts the pacing again rather than being skipped for good.
      const sinceLast = timestamp - this.lastProcessedTimestamp;
      if (this.targetFps > 0 && this.lastProcessedTimestamp >= 0 && sinceLast >= 0 &&
          sinceLast < PACING_TOLERANCE * (1_000_000 / this.targetFps)) {
        continue;
      }
      this.deliver(timestamp);
    }
  }

  /**
   * 8-bit 4:2:0 pictures up to the width cap go out as I420 frames, their planes as decoded (the
   * renderer converts them to RGB): no conversion here, and less than half the bytes of RGBA.
   */
  private planarFrame(timestamp: number): VideoFrame | null {
    if (this.planarRefused || this.bindings.getFrameWidth() > SOFTWARE_MAX_WIDTH) return null;
    const planes = this.bindings.getFrameI420(this.planeBuffer ?? undefined);
    if (!planes) return null;
    // Every frame is packed into the same buffer: a VideoFrame copies the bytes it is made from.
    this.planeBuffer = new Uint8Array(planes.data.buffer);
    const colorSpace: VideoColorSpaceInit = { ...this.colorSpace };
    if (planes.fullRange) colorSpace.fullRange = true;
    try {
      return new VideoFrame(planes.data, {
        format: 'I420', codedWidth: planes.width, codedHeight: planes.height, timestamp, layout: planes.layout, colorSpace,
      });
    } catch (error) {
      // An engine that cannot make I420 frames gets RGBA ones from here on.
      log.warn('I420 frames refused by this browser; converting to RGBA', error);
      this.planarRefused = true;
      return null;
    }
  }

  private deliver(timestamp: number): void {
    let frame: VideoFrame;
    try {
      const made = this.planarFrame(timestamp) ?? this.rgbaFrame(timestamp);
      if (!made) {
        log.error('Failed to get RGBA frame data');
        return;
      }
      frame = made;
    } catch (error) {
      log.error('Failed to create VideoFrame from the decoded picture', error);
      this.onError?.(error);
      return;
    }
    this.lastProcessedTimestamp = timestamp;
    if (this.onFrame) this.onFrame(frame);
    else frame.close();
  }

  private rgbaFrame(timestamp: number): VideoFrame | null {
    const size = softwareOutputSize(this.bindings.getFrameWidth(), this.bindings.getFrameHeight());
    const rgba = this.bindings.getFrameRGBA(size.width, size.height);
    if (!rgba) return null;
    // The constructor copies the bytes out of module memory.
    return new VideoFrame(rgba, { format: 'RGBA', codedWidth: size.width, codedHeight: size.height, timestamp });
  }
}
