import { afterEach, describe, expect, it, vi } from 'vitest';

/** An audio node whose channel count, like the browser's destination, refuses more than its maximum. */
class FakeNode {
  private count = 2;
  channelCountMode = 'max';
  channelInterpretation = 'speakers';
  readonly gain = { value: 1, cancelScheduledValues() {}, setValueAtTime() {}, linearRampToValueAtTime() {} };
  constructor(readonly maxChannelCount = 32) {}
  get channelCount(): number { return this.count; }
  set channelCount(value: number) {
    if (value < 1 || value > this.maxChannelCount) throw new DOMException('Channel count exceeds maximum limit', 'IndexSizeError');
    this.count = value;
  }
  connect(): void {}
  disconnect(): void {}
}

/** The page's one context, with a destination of `max` channels (0: no output device known). */
function fakeContextClass(max: number) {
  return class {
    readonly destination = new FakeNode(max);
    readonly sampleRate = 44100;
    readonly state = 'suspended';
    currentTime = 0;
    createGain() { return new FakeNode(); }
    createDynamicsCompressor() { return new FakeNode(); }
    addEventListener(): void {}
    removeEventListener(): void {}
    resume() { return Promise.resolve(); }
    close() { return Promise.resolve(); }
  };
}

afterEach(() => vi.unstubAllGlobals());

describe('AudioRenderer output channels', () => {
  // The second medium of a page meets the context the first one opened: its channel count is set
  // on a live destination. A destination reporting 0 channels (no sound device) must not fail it.
  it.each([
    { max: 0, asked: 2, destination: 2, graph: 2 },
    { max: 0, asked: 6, destination: 2, graph: 2 },
    { max: 2, asked: 6, destination: 2, graph: 2 },
    { max: 6, asked: 6, destination: 6, graph: 6 },
    { max: 6, asked: 1, destination: 1, graph: 1 },
  ])('a destination of $max channels asked for $asked', async ({ max, asked, destination, graph }) => {
    vi.stubGlobal('AudioContext', fakeContextClass(max));
    // A fresh module: a fresh page, whose context the first renderer opens.
    vi.resetModules();
    const { AudioRenderer } = await import('./audio_renderer');
    const first = new AudioRenderer();
    first.configure(44100, 2);
    first.setOutputChannelCount(asked);
    expect(await first.init()).toBe(true);
    first.destroy();

    const second = new AudioRenderer();
    second.configure(44100, 2);
    expect(() => second.setOutputChannelCount(asked)).not.toThrow();
    expect(await second.init()).toBe(true);
    second.setOutputChannelCount(asked);
    const context = second.context as unknown as InstanceType<ReturnType<typeof fakeContextClass>>;
    expect(context.destination.channelCount).toBe(destination);
    expect((second.gainNode as unknown as FakeNode).channelCount).toBe(graph);
    second.destroy();
  });
});
