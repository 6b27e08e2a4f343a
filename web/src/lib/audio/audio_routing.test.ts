// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = vi.hoisted(() => ({ desktop: false }));
vi.mock('$lib/bridge/desktop_host', () => ({ isDesktopHost: () => host.desktop }));

/** A small stand-in for the Web Audio graph: nodes record what they are connected to. */
class FakeParam {
  value = 0;
  setValueAtTime(value: number) {
    this.value = value;
  }
}
class FakeNode {
  links: unknown[] = [];
  constructor(public context: FakeContext) {}
  connect(target: unknown) {
    this.links.push(target);
    return target;
  }
}
class FakeDestination extends FakeNode {}
class FakeBiquad extends FakeNode {
  type = '';
  frequency = new FakeParam();
  Q = new FakeParam();
  gain = new FakeParam();
}
class FakeCompressor extends FakeNode {
  threshold = new FakeParam();
  knee = new FakeParam();
  ratio = new FakeParam();
  attack = new FakeParam();
  release = new FakeParam();
}
class FakeGain extends FakeNode {
  gain = new FakeParam();
}
class FakeContext extends EventTarget {
  static made = 0;
  state = 'running';
  currentTime = 0;
  destination: FakeDestination;
  constructor() {
    super();
    FakeContext.made += 1;
    this.destination = new FakeDestination(this);
  }
  createBiquadFilter = () => new FakeBiquad(this);
  createDynamicsCompressor = () => new FakeCompressor(this);
  createGain = () => new FakeGain(this);
  createOscillator = () => new FakeNode(this);
  createMediaElementSource = vi.fn(() => new FakeNode(this));
  resume = vi.fn(async () => {
    this.state = 'running';
  });
}

const engineConnect = FakeNode.prototype.connect;

type Routing = typeof import('./audio_routing');

async function loadRouting(): Promise<Routing> {
  vi.resetModules();
  Object.assign(globalThis, { AudioNode: FakeNode, AudioDestinationNode: FakeDestination });
  (window as unknown as { AudioContext: unknown }).AudioContext = FakeContext;
  const routing = await import('./audio_routing');
  routing.installAudioContextTracking();
  return routing;
}

const settings = (eqB: unknown, boost = false) => () => ({ eqB, eqM: 0, eqT: 0, boost }) as never;

/** The chain nodes reached from a source node, in order. */
function path(from: FakeNode): FakeNode[] {
  const nodes: FakeNode[] = [];
  let node: FakeNode | undefined = from.links[0] as FakeNode;
  while (node) {
    nodes.push(node);
    node = node.links[0] as FakeNode | undefined;
  }
  return nodes;
}

beforeEach(() => {
  host.desktop = false;
  FakeContext.made = 0;
  FakeNode.prototype.connect = engineConnect;
});

describe('equaliser routing', () => {
  it('a connection to the destination passes bass, mid, treble, compressor and gain; nodes of one context share the chain', async () => {
    const routing = await loadRouting();
    routing.installEqualizerRouting(settings(-15));
    const context = new window.AudioContext() as unknown as FakeContext;
    expect(context).toBeInstanceOf(FakeContext);
    const first = context.createOscillator();
    const second = context.createOscillator();
    first.connect(context.destination);
    second.connect(context.destination);
    const chain = path(first);
    expect(chain.map((node) => node.constructor.name)).toEqual(['FakeBiquad', 'FakeBiquad', 'FakeBiquad', 'FakeCompressor', 'FakeGain', 'FakeDestination']);
    expect(second.links[0]).toBe(chain[0]);
    expect((chain[0] as FakeBiquad).gain.value).toBe(-15);

    const other = new window.AudioContext() as unknown as FakeContext;
    const third = other.createOscillator();
    third.connect(other.destination);
    expect(third.links[0]).not.toBe(chain[0]);
  });

  it.each([
    ['boost on', true, -24, 12, 1.6],
    ['boost off', false, 0, 1, 1]
  ])('%s sets threshold, ratio and output gain', async (_label, boost, threshold, ratio, gain) => {
    const routing = await loadRouting();
    routing.installEqualizerRouting(settings(0, !boost));
    const context = new window.AudioContext() as unknown as FakeContext;
    const source = context.createOscillator();
    source.connect(context.destination);
    routing.applyEqualizerSettings({ eqB: Number.NaN, eqM: 3, eqT: -2, boost });
    const [bass, mid, treb, comp, out] = path(source) as [FakeBiquad, FakeBiquad, FakeBiquad, FakeCompressor, FakeGain];
    expect([bass.gain.value, mid.gain.value, treb.gain.value]).toEqual([0, 3, -2]);
    expect([comp.threshold.value, comp.ratio.value, out.gain.value]).toEqual([threshold, ratio, gain]);
    expect([comp.knee.value, comp.attack.value, comp.release.value]).toEqual([30, 0.003, 0.25]);
  });

  it('an element is attached once, and never in the desktop host', async () => {
    const routing = await loadRouting();
    const element = document.createElement('video');
    routing.attachMediaElementAudio(element, settings(0));
    routing.attachMediaElementAudio(element, settings(0));
    expect(FakeContext.made).toBe(1);
    host.desktop = true;
    routing.attachMediaElementAudio(document.createElement('video'), settings(0));
    expect(FakeContext.made).toBe(1);
  });

  it('a suspended context resumes at the next gesture', async () => {
    const routing = await loadRouting();
    routing.installAudioUnlock();
    const context = new window.AudioContext() as unknown as FakeContext;
    context.state = 'suspended';
    window.dispatchEvent(new Event('pointerdown'));
    await Promise.resolve();
    expect(context.resume).toHaveBeenCalledOnce();
  });
});

describe('stored gains', () => {
  it.each([
    [40, 15],
    [-99, -15],
    [7, 7]
  ])('a stored %s dB is held at %s dB', async (stored, held) => {
    const { clampStoredGain } = await import('./equalizer_settings');
    expect(clampStoredGain(stored)).toBe(held);
  });
});
