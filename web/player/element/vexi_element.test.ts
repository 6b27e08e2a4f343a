// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { LogLevel, setLogLevel } from '../log';
import { simulatedEngine, type MediaPlan, type SimulatedEngine } from '../test_support/playback_simulator';
import { useEngineFactories } from './engine_parts';
import { settingsStore } from './settings_file';
import { WasmBindings } from '../wasm/wasm_bindings';
import { pipWindowSize } from './picture_in_picture';
import { VexiElement } from './vexi_element';

const PLAN: MediaPlan = { duration: 20, video: { fps: 25, keyframeEvery: 1 }, audio: {} };

let engine: SimulatedEngine;
let logs: string[];
let element: VexiElement;

beforeAll(() => {
  if (!customElements.get('vexi-player')) customElements.define('vexi-player', VexiElement);
  // jsdom draws nothing: the element's frame loop only needs the callbacks.
  globalThis.requestAnimationFrame ??= ((cb: FrameRequestCallback) => setTimeout(() => cb(performance.now()), 16) as unknown as number);
  globalThis.cancelAnimationFrame ??= ((id: number) => clearTimeout(id));
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance', 'requestAnimationFrame', 'cancelAnimationFrame'] });
  engine = simulatedEngine(PLAN);
  useEngineFactories(() => {
    const factories = engine.factories;
    return { ...factories, createRenderer: (canvas) => {
      const renderer = factories.createRenderer(canvas) as ReturnType<SimulatedEngine['factories']['createRenderer']> & { clockSource: () => number };
      renderer.clockSource = () => element.player?.clock.getTime() ?? 0;
      return renderer;
    } };
  });
  logs = [];
  const record = (_tag: string, message: unknown) => logs.push(String(message));
  (globalThis as { __vexilog?: unknown }).__vexilog = { error: record, warn: record, info: record, debug: record };
  element = document.createElement('vexi-player') as VexiElement;
  element.setAttribute('engine', 'wasm');
  element.setAttribute('sw', 'auto');
});

afterEach(() => {
  element.remove();
  vi.restoreAllMocks();
  useEngineFactories(null);
  delete (globalThis as { __vexilog?: unknown }).__vexilog;
  setLogLevel(LogLevel.SILENT);
  vi.useRealTimers();
});

const file = (name = 'film.mkv') => new File([new Uint8Array(64)], name, { lastModified: 1_700_000_000_000 });

function record(types: string[]) {
  const seen: Array<{ type: string; detail: unknown; softwareFallback?: boolean }> = [];
  for (const type of types) {
    element.addEventListener(type, (event) => seen.push({ type, detail: (event as CustomEvent).detail, softwareFallback: (event as { softwareFallback?: boolean }).softwareFallback }));
  }
  return seen;
}

async function until(done: () => boolean, maxMs = 20_000) {
  for (let waited = 0; !done(); waited += 16) {
    if (waited > maxMs) throw new Error(`not reached in ${maxMs} ms (state ${element.player?.getState()})`);
    await vi.advanceTimersByTimeAsync(16);
  }
}

async function opened(name = 'film.mkv') {
  if (!element.isConnected) document.body.append(element);
  element.muted = true;
  element.src = file(name);
  await until(() => element.player?.getState() === 'paused');
}

describe('VexiElement sources', () => {
  it('listens to the document only while connected, so a removed element is not kept', () => {
    const heard = vi.spyOn(VexiElement.prototype as unknown as { onFullscreenChange(): void }, 'onFullscreenChange');
    document.body.append(element);
    document.dispatchEvent(new Event('fullscreenchange'));
    element.remove();
    document.dispatchEvent(new Event('fullscreenchange'));
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it('loads a File only once connected, and a second File sends its own loading events', async () => {
    const seen = record(['loadstart', 'loadedmetadata', 'loadeddata', 'canplay']);
    element.src = file('first.mkv');
    await vi.advanceTimersByTimeAsync(500);
    expect(element.player).toBeNull();
    document.body.append(element);
    await until(() => element.player?.getState() === 'paused');
    const first = element.player;
    element.src = file('second.mkv');
    await until(() => element.player !== null && element.player !== first && element.player.getState() === 'paused');
    expect(first!.destroyed).toBe(true);
    expect(seen.map((e) => (e.type === 'loadstart' ? `loadstart:${(e.detail as { src: string }).src}` : e.type))).toEqual([
      'loadstart:first.mkv', 'loadedmetadata', 'loadeddata', 'canplay', 'loadstart:second.mkv', 'loadedmetadata', 'loadeddata', 'canplay',
    ]);
  });

  it('keeps startat across sources', async () => {
    element.startat = 12;
    await opened('first.mkv');
    await until(() => Math.abs(element.currentTime - 12) < 0.05);
    element.src = file('second.mkv');
    await until(() => element.player?.getState() === 'paused' && engine.demuxers.length === 2);
    expect(engine.demuxers[1].seeks).toContain(12);
  });
});

describe('VexiElement properties and events', () => {
  it('takes the hidden-page snapshot down when the page is visible again, also while paused', async () => {
    await opened();
    vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue(`data:image/jpeg;base64,${'A'.repeat(64)}`);
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    const poster = element.shadowRoot!.querySelector('img.poster') as HTMLImageElement;
    expect(poster.hidden).toBe(false);
    visibility.mockReturnValue('visible');
    document.dispatchEvent(new Event('visibilitychange'));
    expect(element.paused).toBe(true);
    expect(poster.hidden).toBe(true);
  });

  it('passes probesize and probeduration to the engine probe limits every element shares', () => {
    try {
      element.setAttribute('probesize', '2 MB');
      element.setAttribute('probeduration', '1500');
      expect([WasmBindings.probeBytes, WasmBindings.probeAnalyzeMs]).toEqual([2_097_152, 1_500]);
      element.setAttribute('probesize', 'lots');
      element.removeAttribute('probeduration');
      expect([WasmBindings.probeBytes, WasmBindings.probeAnalyzeMs]).toEqual([0, 0]);
    } finally {
      WasmBindings.probeBytes = 0;
      WasmBindings.probeAnalyzeMs = 0;
    }
  });

  it('unmutes with one volumechange when the volume is set while muted', async () => {
    document.body.append(element);
    element.muted = true;
    const seen = record(['volumechange']);
    element.volume = 0.5;
    expect(seen.map((e) => e.detail)).toEqual([{ volume: 0.5, muted: false }]);
    expect(element.hasAttribute('muted')).toBe(false);
  });

  it('applies the first and the last of three quick currentTime sets and skips the middle one', async () => {
    await opened();
    engine.demuxer.seekDelayMs = 50;
    element.currentTime = 5;
    element.currentTime = 8;
    element.currentTime = 11;
    await until(() => element.player?.getState() === 'paused' && !element.seeking && engine.demuxer.seeks.includes(11));
    expect(engine.demuxer.seeks.slice(-2)).toEqual([5, 11]);
  });

  it('keeps paused false while buffering, announces a settled pause 80 ms late and none for a brief one', async () => {
    await opened();
    const seen = record(['pause']);
    void element.play();
    await until(() => element.player?.getState() === 'playing');
    const player = element.player!;
    player.stateManager.setState('buffering');
    expect(element.paused).toBe(false);
    player.stateManager.setState('paused');
    await vi.advanceTimersByTimeAsync(40);
    player.stateManager.setState('playing');
    await vi.advanceTimersByTimeAsync(200);
    expect(seen).toEqual([]);
    player.pause();
    await vi.advanceTimersByTimeAsync(79);
    expect(seen).toEqual([]);
    await vi.advanceTimersByTimeAsync(2);
    expect(seen.map((e) => e.type)).toEqual(['pause']);
    expect(element.paused).toBe(true);
  });

  it('with loop on sends no ended at the end and plays again', async () => {
    engine = simulatedEngine({ duration: 3, video: { fps: 25, keyframeEvery: 1 }, audio: {} });
    await opened();
    element.loop = true;
    const seen = record(['ended', 'loop', 'seeked']);
    void element.play();
    await until(() => seen.some((e) => e.type === 'loop'), 10_000);
    expect(seen.some((e) => e.type === 'ended')).toBe(false);
    await vi.advanceTimersByTimeAsync(500);
    expect(element.player!.getState()).toBe('playing');
  });

  it('plays on muted when the browser keeps the sound of a play without user activation blocked', async () => {
    document.body.append(element);
    element.src = file();
    await until(() => element.player?.getState() === 'paused');
    Object.defineProperty(navigator, 'userActivation', { value: { isActive: false }, configurable: true });
    engine.audio.isBlockedSuspended = () => true;
    const seen = record(['volumechange']);
    void element.play();
    await until(() => seen.length > 0, 2_000);
    expect(seen.map((e) => e.detail)).toEqual([{ volume: 1, muted: true }]);
    expect(element.muted).toBe(true);
    expect(element.hasAttribute('muted')).toBe(false);
    expect(logs).toContain('Autoplay-with-sound blocked — falling back to muted playback (tap to unmute)');
    delete (navigator as { userActivation?: unknown }).userActivation;
  });

  it('lets host property sets after connection win over a settings file read later', async () => {
    settingsStore.settings = {};
    const read = vi.spyOn(settingsStore, 'read').mockImplementation(() => new Promise((resolve) => setTimeout(() => resolve({ volume: 0.2, playbackRate: 1.5 }), 100)));
    document.body.append(element);
    element.volume = 0.9;
    await vi.advanceTimersByTimeAsync(200);
    expect(element.volume).toBe(0.9);
    expect(element.playbackRate).toBe(1.5);
    read.mockRestore();
  });

  it('ignores a key the page already handled and answers one it did not', async () => {
    await opened();
    const handled = new KeyboardEvent('keydown', { key: 'm', cancelable: true });
    handled.preventDefault();
    element.dispatchEvent(handled);
    expect(element.muted).toBe(true);
    const fresh = new KeyboardEvent('keydown', { key: 'm', cancelable: true });
    element.dispatchEvent(fresh);
    expect(element.muted).toBe(false);
    expect(fresh.defaultPrevented).toBe(true);
  });
});

describe('VexiElement 360° view', () => {
  it('turns the view on for spherical tracks only, and the vr attribute forces the full sphere', async () => {
    document.body.append(element);
    element.muted = true;
    // engine projection, vr attribute, the renderer's view; one element through every source
    const sources: Array<[number, boolean, { on: boolean; half: boolean }]> = [
      [1, false, { on: true, half: false }], // equirectangular
      [0, false, { on: false, half: false }],
      [4, false, { on: true, half: true }], // half equirectangular
      [2, false, { on: false, half: false }], // cube map
      [3, false, { on: true, half: false }], // tiled equirectangular
      [0, true, { on: true, half: false }],
    ];
    for (const [projection, forced, view] of sources) {
      engine = simulatedEngine({ ...PLAN, video: { ...PLAN.video!, projection } });
      if (forced) element.setAttribute('vr', '');
      else element.removeAttribute('vr');
      element.src = file(`projection-${projection}.mkv`);
      expect(element.classList.contains('vexi-vr360-active')).toBe(false);
      await until(() => element.player?.getState() === 'paused');
      expect(engine.renderer.vr).toEqual(view);
      expect(element.classList.contains('vexi-vr360-active')).toBe(view.on);
    }
    element.removeAttribute('vr');
    expect(engine.renderer.vr.on).toBe(false);
    expect(element.classList.contains('vexi-vr360-active')).toBe(false);
  });
});

describe('VexiElement errors and software fallback', () => {
  it('falls back to software silently after a decoder error, marking the error event, and again on the next file', async () => {
    await opened();
    const seen = record(['error', 'errordisplay']);
    engine.video.fail(new Error('Video decoder error: EncodingError: Decoding error.'));
    await until(() => element.player !== null && element.player.isSoftwareDecoding() && element.player.getState() === 'paused');
    expect(seen.map((e) => [e.type, e.softwareFallback])).toEqual([['error', true]]);
    expect(element.error).toMatchObject({ code: 3, softwareFallback: true });
    expect(logs).toContain('Decoder error detected with sw="auto", triggering silent software fallback');
    expect(element.getAttribute('sw')).toBe('');
    expect(element.currentTime).toBe(0);
    expect(element.paused).toBe(true);

    element.src = file('next.mkv');
    expect(element.getAttribute('sw')).toBe('auto');
    await until(() => element.player?.getState() === 'paused' && !element.player.isSoftwareDecoding());
    engine.video.fail(new Error('Video decoder error: EncodingError: Decoding error.'));
    await until(() => element.player !== null && element.player.isSoftwareDecoding() && element.player.getState() === 'paused');
    expect(logs).toContain('Decoder error — auto-applying software (accepted earlier this video)');
    expect(seen.filter((e) => e.type === 'errordisplay')).toEqual([]);
  });

  it('shows the error screen when software decoding fails too, with a final error event', async () => {
    await opened();
    const seen = record(['error', 'errordisplay']);
    engine.video.fail(new Error('Video decoder error: EncodingError'));
    await until(() => element.player?.isSoftwareDecoding() === true && element.player.getState() === 'paused');
    await vi.advanceTimersByTimeAsync(400);
    engine.video.fail(new Error('Video decoder error: EncodingError'));
    await until(() => seen.some((e) => e.type === 'errordisplay'));
    expect(seen.map((e) => [e.type, e.softwareFallback])).toEqual([['error', true], ['error', false], ['errordisplay', undefined]]);
    expect(seen[2].detail).toEqual({ title: 'Playback Error', message: 'Something went wrong during playback.', canRetry: true, canTrySoftware: false });
    expect(element.networkState).toBe(3);
  });

  it.each([
    ['the property set on an upgraded element, as a framework does', () => {
      element.removeAttribute('sw');
      element.sw = 'auto';
    }],
    ['a source after one that fell back to software', async () => {
      await opened('first.avi');
      engine.video.fail(new Error('Video decoder error: EncodingError'));
      await until(() => element.player?.isSoftwareDecoding() === true && element.player.getState() === 'paused');
    }],
  ])('keeps sw="auto" after %s: the fallback stays silent and a final failure is announced', async (_name, before) => {
    await before();
    await opened('next.avi');
    expect(element.getAttribute('sw')).toBe('auto');
    const seen = record(['error', 'errordisplay']);
    engine.video.fail(new Error('Video decoder error: EncodingError'));
    await until(() => element.player?.isSoftwareDecoding() === true && element.player.getState() === 'paused');
    expect(seen.map((e) => [e.type, e.softwareFallback])).toEqual([['error', true]]);
    engine.video.fail(new Error('Video decoder error: EncodingError'));
    await until(() => seen.some((e) => e.type === 'errordisplay'));
    expect(seen.map((e) => [e.type, e.softwareFallback])).toEqual([['error', true], ['error', false], ['errordisplay', undefined]]);
  });

  it('shows "Failed to play video even with software decoding." when the fallback cannot open the file', async () => {
    await opened();
    const seen = record(['error', 'errordisplay']);
    useEngineFactories(() => ({ ...engine.factories, createDemuxer: () => ({ ...engine.factories.createDemuxer(null as never),
      open: async () => { throw new Error('Failed to open media: engine stopped'); } }) }));
    engine.video.fail(new Error('Video decoder error: EncodingError'));
    await until(() => seen.some((e) => e.type === 'errordisplay'));
    expect(seen.map((e) => [e.type, e.softwareFallback])).toEqual([['error', true], ['error', false], ['errordisplay', undefined]]);
    expect(seen[2].detail).toMatchObject({ title: 'Playback Error', message: 'Failed to play video even with software decoding.' });
  });

  it('shows "Can\'t Read This" for an opening error about a revoked file', async () => {
    const seen = record(['error', 'errordisplay']);
    useEngineFactories(() => ({ ...engine.factories, createDemuxer: () => ({ ...engine.factories.createDemuxer(null as never),
      open: async () => { throw new Error('Failed to open media: file handle revoked'); } }) }));
    document.body.append(element);
    element.src = file();
    await until(() => seen.some((e) => e.type === 'errordisplay'));
    expect(seen[0]).toMatchObject({ type: 'error', softwareFallback: false });
    expect(seen[1].detail).toMatchObject({ title: "Can't Read This", message: 'The browser no longer has access to it. Choose it again to keep watching.' });
  });

  it('sends one error event for two identical errors within 300 ms', async () => {
    await opened();
    element.setAttribute('sw', '');
    await until(() => element.player?.getState() === 'paused' && element.player.isSoftwareDecoding());
    const seen = record(['error']);
    engine.video.fail(new Error('Video decoder error: same'));
    await vi.advanceTimersByTimeAsync(100);
    engine.video.fail(new Error('Video decoder error: same'));
    await vi.advanceTimersByTimeAsync(400);
    engine.video.fail(new Error('Video decoder error: same'));
    expect(seen).toHaveLength(2);
  });
});

/** The browser renderer's rotation and HDR switches and the audio output's stable volume, on the simulated parts. */
function withPictureAndSoundSwitches(options: { chromium: boolean; hdrSource: boolean }) {
  useEngineFactories(() => {
    const factories = engine.factories;
    return { ...factories,
      createRenderer: (canvas) => Object.assign(factories.createRenderer(canvas), {
        clockSource: () => element.player?.clock.getTime() ?? 0,
        hasNativeHDRSupport: options.chromium,
        hdrEnabled: true,
        manualRotation: 0,
        setManualRotation(degrees: number) { this.manualRotation = ((degrees % 360) + 360) % 360; },
        getRotation() { return this.manualRotation; },
        setHDREnabled(on: boolean) { this.hdrEnabled = on; },
        isHDRSupported: () => options.hdrSource,
      }),
      createAudioOutput: () => Object.assign(factories.createAudioOutput(), {
        stable: false,
        setStableAudio(on: boolean) { this.stable = on; },
        getStableAudio() { return this.stable; },
      }),
    };
  });
}

function press(key: string, init: KeyboardEventInit = {}) {
  const event = new KeyboardEvent('keydown', { key, cancelable: true, ...init });
  element.dispatchEvent(event);
  return event;
}

/** What the picture and sound switches read on the current controller. */
function switches() {
  const player = element.player!;
  return {
    rotation: player.getVideoRotation(), hdr: player.isHDREnabled(), stable: player.getStableAudio(),
    hdrAttribute: element.hasAttribute('hdr'), stableAttribute: element.hasAttribute('stablevolume'),
  };
}

const STAT_LABELS = ['Player', 'Video Codec', 'Resolution', 'Quality', 'Frame Rate', 'Video Bitrate', 'Pixel Format', 'Color Space',
  'Color Range', 'Color Primaries', 'Color Transfer', 'HDR', 'Rotation', 'Video Decoder', 'Audio Codec', 'Language', 'Sample Rate',
  'Channels', 'Audio Bitrate', 'Audio Decoder', 'Subtitle', 'Container', 'Total Bitrate', 'Playback State', 'Playback Rate',
  'Stable Volume', 'Audio Buffer', 'Video Queue', 'Frames Rendered', 'Video Decoder Queue', 'Audio Decoder Queue', 'Memory Used',
  'Memory Limit', 'File Size', 'Disk Read', 'Read Speed'];

const panel = (name: string) => element.shadowRoot!.querySelector(`.${name}`) as HTMLElement;
const statRows = () => [...panel('stats-panel').querySelectorAll('.stats-row')].map((row) => [
  row.querySelector('.label')!.textContent, row.querySelector('.value')!.textContent,
] as [string, string]);
const stat = (label: string) => statRows().find(([name]) => name === label)?.[1];

describe('VexiElement seek keys', () => {
  it.each([
    ['ArrowRight without fastseek is left to the page', false, 'ArrowRight', {}, false, 4],
    ['ArrowRight seeks 10 s on', true, 'ArrowRight', {}, true, 14],
    ['ArrowLeft seeks 10 s back, not before 0', true, 'ArrowLeft', {}, true, 0],
    ['Ctrl+ArrowRight pauses and steps one frame', true, 'ArrowRight', { ctrlKey: true }, true, 4.04],
    ['Meta+ArrowLeft pauses and steps one frame back', true, 'ArrowLeft', { metaKey: true }, true, 3.96],
    ['Ctrl+m is not m', true, 'm', { ctrlKey: true }, false, 4],
  ] as const)('%s', async (_name, fastseek, key, init, handled, landed) => {
    if (fastseek) element.setAttribute('fastseek', '');
    await opened();
    element.currentTime = 4;
    await until(() => element.player?.getState() === 'paused' && !element.seeking);
    const muted = element.muted;
    expect(press(key, init).defaultPrevented).toBe(handled);
    await vi.advanceTimersByTimeAsync(50);
    expect(element.currentTime).toBeCloseTo(landed, 2);
    expect(element.paused).toBe(true);
    expect(element.muted).toBe(muted);
  });
});

describe('VexiElement picture and sound keys', () => {
  it.each([
    { key: 'r', event: 'rotatechange', details: [{ degrees: 90 }, { degrees: 180 }], stored: [],
      after: [{ rotation: 90 }, { rotation: 180 }] },
    { key: 'h', event: 'hdrchange', details: [{ enabled: false }, { enabled: true }], stored: [{ hdr: false }, { hdr: true }],
      after: [{ hdr: false, hdrAttribute: false }, { hdr: true, hdrAttribute: true }] },
    { key: 'u', event: 'stablevolumechange', details: [{ enabled: true }, { enabled: false }],
      stored: [{ stableVolume: true }, { stableVolume: false }],
      after: [{ stable: true, stableAttribute: true }, { stable: false, stableAttribute: false }] },
  ])('$key twice switches, announces $event and stores what it should', async ({ key, event, details, stored, after }) => {
    withPictureAndSoundSwitches({ chromium: true, hdrSource: true });
    await opened();
    const untouched = switches();
    const save = vi.spyOn(settingsStore, 'save');
    const seen = record([event]);
    for (let i = 0; i < 2; i++) {
      expect(press(key).defaultPrevented).toBe(true);
      expect(switches()).toEqual({ ...untouched, ...after[i] });
    }
    expect(seen.map((e) => e.detail)).toEqual(details);
    expect(save.mock.calls.map(([values]) => values)).toEqual(stored);
  });

  it.each([
    { why: 'outside a Chromium-based browser', chromium: false, hdrSource: true },
    { why: 'for a source without HDR', chromium: true, hdrSource: false },
  ])('leaves h alone $why', async ({ chromium, hdrSource }) => {
    withPictureAndSoundSwitches({ chromium, hdrSource });
    await opened();
    const save = vi.spyOn(settingsStore, 'save');
    const seen = record(['hdrchange']);
    expect(press('h').defaultPrevented).toBe(false);
    expect(switches()).toMatchObject({ hdr: true, hdrAttribute: false });
    expect(seen).toEqual([]);
    expect(save).not.toHaveBeenCalled();
  });

  it('shows a rotated picture unrotated in the picture-in-picture window, sized with its frame, and rotates it back after', async () => {
    withPictureAndSoundSwitches({ chromium: true, hdrSource: false });
    const resized: Array<[number, number]> = [];
    const pipWindow = Object.assign(new EventTarget(), {
      document: document.implementation.createHTMLDocument('pip'), innerWidth: 400, innerHeight: 225, outerWidth: 416, outerHeight: 265,
      resizeTo: (w: number, h: number) => resized.push([w, h]),
      close: () => pipWindow.dispatchEvent(new Event('pagehide')),
    });
    (globalThis as { documentPictureInPicture?: unknown }).documentPictureInPicture = { requestWindow: async () => pipWindow, window: null };
    try {
      await opened();
      press('r');
      expect(switches().rotation).toBe(90);
      press('p');
      await until(() => element.classList.contains('vexi-pip-active'));
      expect(switches().rotation).toBe(0);
      const inner = pipWindowSize({ width: element.videoWidth, height: element.videoHeight }, { width: window.innerWidth, height: window.innerHeight });
      expect(resized).toEqual([[inner.width + 16, inner.height + 40]]);
      const seen = record(['rotatechange']);
      expect(press('r').defaultPrevented).toBe(false);
      expect(switches().rotation).toBe(0);
      expect(seen).toEqual([]);
      press('p');
      await until(() => !element.classList.contains('vexi-pip-active'));
      expect(switches().rotation).toBe(90);
    } finally {
      element.remove();
      delete (globalThis as { documentPictureInPicture?: unknown }).documentPictureInPicture;
    }
  });

  it('passes stored HDR and stable volume to a controller made after the settings file was read', async () => {
    withPictureAndSoundSwitches({ chromium: true, hdrSource: true });
    vi.spyOn(settingsStore, 'read').mockResolvedValue({ hdr: false, stableVolume: true });
    document.body.append(element);
    await vi.advanceTimersByTimeAsync(0);
    expect(element.hasAttribute('stablevolume')).toBe(true);
    element.muted = true;
    element.src = file();
    await until(() => element.player?.getState() === 'paused');
    expect(switches()).toMatchObject({ hdr: false, hdrAttribute: false, stable: true, stableAttribute: true });
  });
});

type Crop = { x0: number; y0: number; x1: number; y1: number };

/** The renderer's black-bar cropping and ambient glow, on the simulated renderer. */
function withCropAndGlow() {
  const renderer = { cropBars: false, ambient: false, samples: 0, announce: null as ((crop: Crop) => void) | null };
  useEngineFactories(() => {
    const factories = engine.factories;
    return { ...factories,
      createRenderer: (canvas) => Object.assign(factories.createRenderer(canvas), {
        clockSource: () => element.player?.clock.getTime() ?? 0,
        setCropBars(on: boolean) { renderer.cropBars = on; },
        setOnCropChange(callback: ((crop: Crop) => void) | null) { renderer.announce = callback; },
        setAmbientMode(on: boolean) { renderer.ambient = on; },
        sampleAmbient() { renderer.samples++; },
      }),
    };
  });
  return renderer;
}

describe('VexiElement crop and ambient keys', () => {
  it.each([
    { key: 'c', event: 'cropbarschange', attribute: 'cropbars', setting: 'cropBars', on: (r: ReturnType<typeof withCropAndGlow>) => r.cropBars },
    { key: 'g', event: 'ambientchange', attribute: 'ambientmode', setting: 'ambientMode', on: (r: ReturnType<typeof withCropAndGlow>) => r.ambient },
  ])('$key twice switches the renderer, the $attribute attribute and $setting, announcing $event', async ({ key, event, attribute, setting, on }) => {
    const renderer = withCropAndGlow();
    await opened();
    const save = vi.spyOn(settingsStore, 'save');
    const seen = record([event]);
    const states = [];
    for (let i = 0; i < 2; i++) {
      expect(press(key.toUpperCase()).defaultPrevented).toBe(true);
      states.push([on(renderer), element.hasAttribute(attribute)]);
    }
    expect(states).toEqual([[true, true], [false, false]]);
    expect(seen.map((e) => e.detail)).toEqual([{ enabled: true }, { enabled: false }]);
    expect(save.mock.calls.map(([values]) => values)).toEqual([{ [setting]: true }, { [setting]: false }]);
  });

  it('crops in audio mode too but leaves the glow alone there', async () => {
    engine = simulatedEngine({ duration: 20, audio: {} });
    const renderer = withCropAndGlow();
    await opened('song.mka');
    await until(() => element.classList.contains('vexi-audio-mode'));
    const seen = record(['cropbarschange', 'ambientchange']);
    expect(press('g').defaultPrevented).toBe(false);
    expect(press('c').defaultPrevented).toBe(true);
    expect(seen.map((e) => e.type)).toEqual(['cropbarschange']);
    expect([renderer.cropBars, renderer.ambient, element.hasAttribute('ambientmode')]).toEqual([true, false, false]);
  });

  it('announces each crop the renderer applies as cropchange', async () => {
    const renderer = withCropAndGlow();
    await opened();
    const seen = record(['cropchange']);
    press('c');
    renderer.announce!({ x0: 0, y0: 0.125, x1: 1, y1: 0.875 });
    renderer.announce!({ x0: 0, y0: 0, x1: 1, y1: 1 });
    expect(seen.map((e) => e.detail)).toEqual([{ x0: 0, y0: 0.125, x1: 1, y1: 0.875 }, { x0: 0, y0: 0, x1: 1, y1: 1 }]);
  });

  it('samples the glow colours a few times a second while playing and not while paused', async () => {
    const renderer = withCropAndGlow();
    await opened();
    press('g');
    void element.play();
    await until(() => element.player?.getState() === 'playing');
    const before = renderer.samples;
    await vi.advanceTimersByTimeAsync(2_000);
    const playing = renderer.samples - before;
    element.pause();
    await vi.advanceTimersByTimeAsync(100);
    const paused = renderer.samples;
    await vi.advanceTimersByTimeAsync(2_000);
    expect(playing).toBeGreaterThanOrEqual(4);
    expect(playing).toBeLessThanOrEqual(10);
    expect(renderer.samples).toBe(paused);
  });

  it('passes stored cropping and ambient mode, and the attributes, to the controller', async () => {
    const renderer = withCropAndGlow();
    vi.spyOn(settingsStore, 'read').mockResolvedValue({ cropBars: true, ambientMode: true });
    document.body.append(element);
    await vi.advanceTimersByTimeAsync(0);
    expect([element.hasAttribute('cropbars'), element.hasAttribute('ambientmode')]).toEqual([true, true]);
    element.muted = true;
    element.src = file();
    await until(() => element.player?.getState() === 'paused');
    expect([renderer.cropBars, renderer.ambient]).toEqual([true, true]);
    element.removeAttribute('ambientmode');
    element.removeAttribute('cropbars');
    expect([renderer.cropBars, renderer.ambient]).toEqual([false, false]);
  });
});

describe('VexiElement panels', () => {
  it('shows the statistics that are known, in their order, refreshing them while open and not after', async () => {
    await opened();
    expect(element.classList.contains('vexi-no-controls')).toBe(true);
    expect(press('i').defaultPrevented).toBe(true);
    expect(panel('stats-panel').hidden).toBe(false);
    const labels = statRows().map(([label]) => label);
    expect(labels.filter((label) => STAT_LABELS.includes(label))).toEqual(labels);
    expect(labels).toEqual([...labels].sort((a, b) => STAT_LABELS.indexOf(a) - STAT_LABELS.indexOf(b)));
    expect(statRows()[0]).toEqual(['Player', '0.4.1 (slim)']);
    expect(statRows()).toEqual(expect.arrayContaining([['Video Codec', 'h264'], ['Resolution', '1280x720'], ['Frame Rate', '25 fps'],
      ['Sample Rate', '48000 Hz'], ['Container', 'sim'], ['Playback State', 'paused'], ['File Size', '64 B']]));
    // The simulated streams state no bitrates or colours, no language, and the decoders report no type.
    for (const unknown of ['Video Bitrate', 'Audio Bitrate', 'Total Bitrate', 'Color Primaries', 'Color Transfer', 'Language',
      'Subtitle', 'Video Decoder', 'Audio Decoder', 'Stable Volume']) expect(labels).not.toContain(unknown);
    const disk = panel('stats-panel').querySelector('.disk') as HTMLElement;
    expect(disk.hidden).toBe(false);
    expect(disk.querySelector('.speed')!.textContent).toMatch(/^\d+\.\d (MB|KB)\/s$/);

    void element.play();
    await until(() => stat('Playback State') === 'playing' && Number(stat('Frames Rendered')) > 10);
    press('i');
    expect(panel('stats-panel').hidden).toBe(true);
    const stats = vi.spyOn(element.player!, 'getStats');
    await vi.advanceTimersByTimeAsync(2_000);
    expect(stats).not.toHaveBeenCalled();
  });

  it('? opens and closes the shortcut list, key beside label', async () => {
    await opened();
    const shortcuts = panel('shortcuts-panel');
    expect(shortcuts.hidden).toBe(true);
    expect(press('?', { shiftKey: true }).defaultPrevented).toBe(true);
    expect(shortcuts.hidden).toBe(false);
    expect(shortcuts.querySelector('.panel-title')!.textContent).toBe('Keyboard Shortcuts');
    const cells = [...shortcuts.querySelector('.shortcuts-list')!.children].map((cell) => cell.textContent);
    const pairs = cells.flatMap((cell, i) => (i % 2 === 0 ? [[cell, cells[i + 1]]] : []));
    expect(pairs).toEqual(expect.arrayContaining([['R', 'Rotate 90°'], ['I', 'Stats for nerds'], ['?', 'Keyboard shortcuts']]));
    press('?', { shiftKey: true });
    expect(shortcuts.hidden).toBe(true);
  });
});

const SUBTITLED: MediaPlan = {
  ...PLAN, extraAudio: [{ language: 'fr' }],
  subtitles: [
    { language: 'en', cues: [{ start: 1, end: 2, text: 'one' }] },
    { language: 'fr-CA', cues: [{ start: 1, end: 2, text: 'un' }] },
    { cues: [{ start: 1, end: 2, text: '1' }] },
  ],
};
const SUBTITLE_IDS = [3, 4, 5];

describe('VexiElement subtitle tracks', () => {
  it('v steps through the subtitle tracks in list order, then off, then the first again, announcing each', async () => {
    engine = simulatedEngine(SUBTITLED);
    await opened();
    const seen = record(['subtitletrackchange', 'subtitleTrackChange']);
    const active: Array<number | null> = [];
    for (let i = 0; i < 5; i++) {
      expect(press('v').defaultPrevented).toBe(true);
      active.push(element.player!.getActiveSubtitleTrack()?.id ?? null);
    }
    expect(active).toEqual([...SUBTITLE_IDS, null, SUBTITLE_IDS[0]]);
    const details = [
      { id: 3, language: 'en' }, { id: 4, language: 'fr-CA' }, { id: 5, language: '' }, { id: null, language: '' }, { id: 3, language: 'en' },
    ];
    expect(seen.filter((e) => e.type === 'subtitletrackchange').map((e) => e.detail)).toEqual(details);
    expect(seen.filter((e) => e.type === 'subtitleTrackChange').map((e) => e.detail)).toEqual(details);
  });

  it('stores the language chosen with v and b, and restores stored ones once, on the first medium', async () => {
    engine = simulatedEngine(SUBTITLED);
    vi.spyOn(settingsStore, 'read').mockResolvedValue({ subtitleLang: 'fr', audioLang: 'fr' });
    await opened();
    const player = element.player!;
    expect(player.getActiveSubtitleTrack()?.id).toBe(4);
    expect(player.trackManager.getActiveAudioTrack()?.id).toBe(2);
    const save = vi.spyOn(settingsStore, 'save');
    press('v');
    press('v');
    press('b');
    expect(save.mock.calls.map(([values]) => values)).toEqual([{ subtitleLang: '' }, { subtitleLang: '' }, { audioLang: '' }]);
    element.src = file('second.mkv');
    await until(() => element.player !== player && element.player?.getState() === 'paused');
    expect(element.player!.getActiveSubtitleTrack()).toBeNull();
  });

  it('z and x move the subtitles of an active track by 0.1 s, and do nothing without one', async () => {
    engine = simulatedEngine(SUBTITLED);
    await opened();
    const seen = record(['subtitledelaychange']);
    expect(press('x').defaultPrevented).toBe(false);
    press('v');
    for (const key of ['x', 'x', 'z', 'z', 'z']) expect(press(key).defaultPrevented).toBe(true);
    expect(seen.map((e) => e.detail)).toEqual([0.1, 0.2, 0.1, 0, -0.1].map((subtitleDelay) => ({ subtitleDelay })));
    expect(element.getAttribute('subtitledelay')).toBe('-0.1');
    expect(element.player!.getSubtitleDelay()).toBe(-0.1);
  });
});

describe('VexiElement transcript', () => {
  it('a single click on the caption opens the transcript of the active track 220 ms later; a row click seeks', async () => {
    engine = simulatedEngine(SUBTITLED);
    await opened();
    press('v');
    const shadow = element.shadowRoot!;
    const panel = shadow.querySelector('.transcript-panel') as HTMLElement;
    shadow.querySelector('.captions')!.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }));
    await vi.advanceTimersByTimeAsync(200);
    expect(panel.hidden).toBe(true);
    await vi.advanceTimersByTimeAsync(20);
    expect(panel.hidden).toBe(false);
    await until(() => panel.querySelector('.transcript-row') !== null);
    expect(panel.querySelector('.transcript-count')!.textContent).toBe('1 cues');
    expect(panel.querySelector('.transcript-row')!.textContent).toBe('00:01one');
    (panel.querySelector('.transcript-row') as HTMLElement).click();
    expect(panel.hidden).toBe(true);
    await until(() => Math.abs(element.currentTime - 1) < 0.05);
  });
});

describe('VexiElement timeline panel', () => {
  const timeline = () => element.shadowRoot!.querySelector('.timeline-panel') as HTMLElement;

  it('t opens and closes it, Escape closes it, and a new source closes it', async () => {
    await opened();
    expect(timeline().hidden).toBe(true);
    expect(press('t').defaultPrevented).toBe(true);
    expect(timeline().hidden).toBe(false);
    press('t');
    expect(timeline().hidden).toBe(true);
    expect(press('Escape').defaultPrevented).toBe(false); // nothing to close: the key is left alone
    press('t');
    expect(press('Escape').defaultPrevented).toBe(true);
    expect(timeline().hidden).toBe(true);
    press('t');
    element.src = file('next.mkv');
    await until(() => element.player?.getState() === 'paused');
    expect(timeline().hidden).toBe(true);
  });

  it('audio-only media ignore t', async () => {
    engine = simulatedEngine({ duration: 20, audio: {} });
    await opened('song.mka');
    await until(() => element.classList.contains('vexi-audio-mode'));
    expect(press('t').defaultPrevented).toBe(false);
    expect(timeline().hidden).toBe(true);
  });
});
