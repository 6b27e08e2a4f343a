// Shapes decoded audio into blocks of 30-150 ms, so the audio output
// schedules few buffers: short blocks are merged, very long ones are split.
import type { PcmBlock } from './pcm_block';

const MIN_COALESCE_FRAMES = 1_024;
const MIN_SPLIT_FRAMES = 2_048;
const COALESCE_SECONDS = 0.03;
const SPLIT_SECONDS = 0.15;

export class PcmBlockShaper {
  coalesceTarget = 0;
  splitTarget = 0;
  pending: PcmBlock[] = [];
  pendingSamples = 0;

  constructor(private readonly deliver: (block: PcmBlock) => void) {}

  push(block: PcmBlock): void {
    if (this.coalesceTarget === 0) {
      this.coalesceTarget = Math.max(MIN_COALESCE_FRAMES, Math.round(COALESCE_SECONDS * block.sampleRate));
      this.splitTarget = Math.max(MIN_SPLIT_FRAMES, Math.round(SPLIT_SECONDS * block.sampleRate));
    }
    if (block.numberOfFrames > 1.5 * this.splitTarget) {
      this.flushPending();
      this.split(block);
      return;
    }
    if (block.numberOfFrames >= this.coalesceTarget && this.pending.length === 0) {
      this.deliver(block);
      return;
    }
    const first = this.pending[0];
    if (first && (first.numberOfChannels !== block.numberOfChannels || first.sampleRate !== block.sampleRate)) {
      this.flushPending();
    }
    this.pending.push(block);
    this.pendingSamples += block.numberOfFrames;
    if (this.pendingSamples >= this.coalesceTarget) this.flushPending();
  }

  /** Delivers whatever is pending as one block. */
  flushPending(): void {
    const blocks = this.pending;
    if (blocks.length === 0) return;
    this.pending = [];
    this.pendingSamples = 0;
    this.deliver(blocks.length === 1 ? blocks[0] : merge(blocks));
  }

  /** Drops what is pending. */
  clear(): void {
    this.pending = [];
    this.pendingSamples = 0;
  }

  private split(block: PcmBlock): void {
    for (let offset = 0; offset < block.numberOfFrames; offset += this.splitTarget) {
      const frames = Math.min(this.splitTarget, block.numberOfFrames - offset);
      this.deliver({
        planes: block.planes.map((plane) => plane.slice(offset, offset + frames)),
        numberOfFrames: frames,
        numberOfChannels: block.numberOfChannels,
        sampleRate: block.sampleRate,
        timestamp: block.timestamp + (offset / block.sampleRate) * 1e6,
      });
    }
  }
}

function merge(blocks: PcmBlock[]): PcmBlock {
  const first = blocks[0];
  const frames = blocks.reduce((sum, b) => sum + b.numberOfFrames, 0);
  const planes = first.planes.map((_, channel) => {
    const plane = new Float32Array(frames);
    let offset = 0;
    for (const block of blocks) {
      plane.set(block.planes[channel].subarray(0, block.numberOfFrames), offset);
      offset += block.numberOfFrames;
    }
    return plane;
  });
  return { planes, numberOfFrames: frames, numberOfChannels: first.numberOfChannels, sampleRate: first.sampleRate, timestamp: first.timestamp };
}
