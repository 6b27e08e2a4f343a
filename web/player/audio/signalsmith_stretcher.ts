// Time-stretching with pitch kept: Signalsmith Stretch (npm `signalsmith-stretch`, MIT) driven
// through its raw process interface, behind the engine's stretch shape (new, delete, reset,
// transpose, latencies, process of interleaved frames into exactly the frames asked).
//
// The package ships its compiled module inside an AudioWorklet processor. Evaluated where an
// `AudioWorkletProcessor` class and `registerProcessor` exist, it registers that processor class
// instead of building a node; an instance of the class makes its own module instance and keeps it
// as `wasmModule`. The package is loaded once per page; every stretcher is one processor instance
// (its own module instance and stretch state), driven directly on the page's thread.
import { createLogger } from '../log';

const log = createLogger('SignalsmithStretcher');

const TONALITY_LIMIT_HZ = 8000;

interface StretchModule {
  _main(): void;
  _presetDefault(channels: number, sampleRate: number): void;
  _setBuffers(channels: number, length: number): number;
  _process(inputFrames: number, outputFrames: number): void;
  _inputLatency(): number;
  _outputLatency(): number;
  _setTransposeSemitones(semitones: number, tonalityLimit: number): void;
  _reset(): void;
  HEAP8?: Int8Array;
  exports?: { memory: WebAssembly.Memory };
}

interface ProcessorInstance {
  wasmModule: StretchModule | null;
}

type ProcessorClass = new (options: unknown) => ProcessorInstance;

/** What the processor's constructor reaches for: a message port and the worklet's globals. */
class DetachedPort {
  onmessage: ((event: unknown) => void) | null = null;
  constructor(private readonly onReady: () => void) {}
  postMessage(data: unknown): void {
    if (Array.isArray(data) && data[0] === 'ready') this.onReady();
  }
}

let processorClass: Promise<ProcessorClass> | null = null;

/** The package's processor class, loaded once per page (a failed load is retried next time). */
function loadProcessorClass(): Promise<ProcessorClass> {
  processorClass ??= (async () => {
    const scope = globalThis as Record<string, unknown>;
    const saved = { AudioWorkletProcessor: scope.AudioWorkletProcessor, registerProcessor: scope.registerProcessor };
    let registered: ProcessorClass | null = null;
    scope.AudioWorkletProcessor = class {
      port: DetachedPort;
      constructor() {
        this.port = pendingPort ?? new DetachedPort(() => undefined);
      }
    };
    scope.registerProcessor = (_name: string, cls: ProcessorClass) => { registered = cls; };
    try {
      await import('signalsmith-stretch');
    } finally {
      scope.AudioWorkletProcessor = saved.AudioWorkletProcessor;
      scope.registerProcessor = saved.registerProcessor;
      if (saved.AudioWorkletProcessor === undefined) delete scope.AudioWorkletProcessor;
      if (saved.registerProcessor === undefined) delete scope.registerProcessor;
    }
    if (!registered) throw new Error('signalsmith-stretch registered no processor');
    return registered;
  })().catch((error) => {
    processorClass = null;
    throw error;
  });
  return processorClass;
}

// The port handed to the processor being constructed (its base class constructor takes it).
let pendingPort: DetachedPort | null = null;

let creating: Promise<unknown> = Promise.resolve();

/** A new module instance, configured at `sampleRate`; creations run one at a time. */
function createModule(channels: number, sampleRate: number): Promise<StretchModule> {
  const next = creating.then(() => createModuleNow(channels, sampleRate));
  creating = next.catch(() => undefined);
  return next;
}

async function createModuleNow(channels: number, sampleRate: number): Promise<StretchModule> {
  const Processor = await loadProcessorClass();
  const scope = globalThis as Record<string, unknown>;
  const hadRate = 'sampleRate' in scope;
  const savedRate = scope.sampleRate;
  let ready!: () => void;
  const isReady = new Promise<void>((resolve) => { ready = resolve; });
  // The worklet global the processor reads while it sets its module up.
  scope.sampleRate = sampleRate;
  try {
    pendingPort = new DetachedPort(() => ready());
    let processor: ProcessorInstance;
    try {
      processor = new Processor({ numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [channels] });
    } finally {
      pendingPort = null;
    }
    await isReady;
    if (!processor.wasmModule) throw new Error('signalsmith-stretch made no module');
    return processor.wasmModule;
  } finally {
    if (hadRate) scope.sampleRate = savedRate;
    else delete scope.sampleRate;
  }
}

export class SignalsmithStretcher {
  readonly channels: number;
  readonly sampleRate: number;
  tempo = 1;
  pitch = 1;
  lastOutputFrames = 0;
  private buffers = 0;
  private capacity = 0;
  private destroyed = false;

  private constructor(private readonly module: StretchModule, channels: number, sampleRate: number) {
    this.channels = channels;
    this.sampleRate = sampleRate;
    module._presetDefault(channels, sampleRate);
  }

  /** A stretcher for `channels` interleaved channels at `sampleRate` (the package's module is loaded on first use). */
  static async create(channels: number, sampleRate: number): Promise<SignalsmithStretcher> {
    if (!Number.isInteger(channels) || channels < 1 || channels > 8) throw new Error(`Unsupported channel count ${channels}`);
    if (!(sampleRate >= 8000 && sampleRate <= 384000)) throw new Error(`Unsupported sample rate ${sampleRate}`);
    const module = await createModule(channels, sampleRate);
    log.info('Signalsmith Stretch ready');
    return new SignalsmithStretcher(module, channels, sampleRate);
  }

  get inputLatency(): number { return this.module._inputLatency(); }
  get outputLatency(): number { return this.module._outputLatency(); }

  /** Pitch factor p: a transposition of 12 × log2(p) semitones. */
  setPitch(factor: number): void {
    this.pitch = factor > 0 && Number.isFinite(factor) ? factor : 1;
    this.setTransposeSemitones(this.pitch === 1 ? 0 : 12 * Math.log2(this.pitch));
  }

  setTransposeSemitones(semitones: number): void {
    this.module._setTransposeSemitones(semitones, TONALITY_LIMIT_HZ / this.sampleRate);
  }

  reset(): void {
    this.module._reset();
  }

  /**
   * Stretches `inputFrames` interleaved frames into exactly `outputFrames` interleaved frames
   * (the tempo is their ratio). Answers a new array of outputFrames × channels floats.
   */
  process(input: Float32Array, inputFrames: number, outputFrames: number): Float32Array {
    if (this.destroyed) throw new Error('Stretcher destroyed');
    const channels = this.channels;
    if (!Number.isInteger(inputFrames) || !Number.isInteger(outputFrames) || inputFrames < 0 || outputFrames < 0 ||
        input.length < inputFrames * channels) {
      throw new Error(`Bad stretch request: ${inputFrames} frames in (${input.length} floats), ${outputFrames} out`);
    }
    const length = Math.max(inputFrames, outputFrames, 1);
    if (length > this.capacity) {
      this.buffers = this.module._setBuffers(channels, length) >>> 0;
      this.capacity = length;
    }
    const heap = new Float32Array(this.memory());
    const base = this.buffers >> 2;
    for (let c = 0; c < channels; c++) {
      const plane = base + c * this.capacity;
      for (let i = 0; i < inputFrames; i++) heap[plane + i] = input[i * channels + c];
    }
    this.module._process(inputFrames, outputFrames);
    const out = new Float32Array(outputFrames * channels);
    const after = new Float32Array(this.memory());
    for (let c = 0; c < channels; c++) {
      const plane = base + (channels + c) * this.capacity;
      for (let i = 0; i < outputFrames; i++) out[i * channels + c] = after[plane + i];
    }
    this.lastOutputFrames = outputFrames;
    return out;
  }

  /** Frames a buffer of `frames` becomes at `rate`. */
  static outputFramesFor(frames: number, rate: number): number {
    return Math.ceil(frames / rate);
  }

  destroy(): void {
    this.destroyed = true;
  }

  private memory(): ArrayBuffer {
    const buffer = this.module.exports ? this.module.exports.memory.buffer : this.module.HEAP8!.buffer;
    return buffer as ArrayBuffer;
  }
}
