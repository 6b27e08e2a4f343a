// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = vi.hoisted(() => ({ desktop: false, native: null as unknown, nativeCalls: 0 }));
vi.mock('$lib/bridge/desktop_host', () => ({ isDesktopHost: () => host.desktop }));
vi.mock('$lib/bridge/native_bridge', () => ({
  getNativeGpuHardware: async () => {
    host.nativeCalls += 1;
    return host.native;
  }
}));

import { isMaskedGpuName } from './gpu_info';

// The adapter record is cached for the life of the page: each test takes fresh modules.
let detectGpu: typeof import('./detect_gpu').detectGpu;
let detectGpuSync: typeof import('./detect_gpu').detectGpuSync;
let getVsrStatus: typeof import('./vsr_status').getVsrStatus;
async function freshGpuModules(): Promise<void> {
  vi.resetModules();
  ({ detectGpu, detectGpuSync } = await import('./detect_gpu'));
  ({ getVsrStatus } = await import('./vsr_status'));
}

const UNMASKED_VENDOR = 0x9245;
const UNMASKED_RENDERER = 0x9246;

/** A canvas whose WebGL context reports the given adapter names. */
function fakeWebGl(vendor: string, renderer: string) {
  const context = {
    VENDOR: 0x1f00,
    RENDERER: 0x1f01,
    getExtension: (name: string) =>
      name === 'WEBGL_debug_renderer_info'
        ? { UNMASKED_VENDOR_WEBGL: UNMASKED_VENDOR, UNMASKED_RENDERER_WEBGL: UNMASKED_RENDERER }
        : name === 'WEBGL_lose_context'
          ? { loseContext: () => undefined }
          : null,
    getParameter: (id: number) => (id === UNMASKED_VENDOR ? vendor : id === UNMASKED_RENDERER ? renderer : '')
  };
  const inspections = { count: 0 };
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation((() => {
    inspections.count += 1;
    return context;
  }) as never);
  return inspections;
}

function setUserAgent(text: string) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(text);
}

const WINDOWS_CHROME = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/156.0 Safari/537.36';

beforeEach(async () => {
  await freshGpuModules();
  host.desktop = false;
  host.native = null;
  host.nativeCalls = 0;
});
afterEach(() => vi.restoreAllMocks());

describe('adapter classification in a browser', () => {
  it.each([
    ['NVIDIA GeForce RTX 4070', true, true],
    ['NVIDIA GeForce GTX 1660 SUPER', true, true],
    ['NVIDIA GeForce GTX 1650', true, true],
    ['NVIDIA GeForce GTX 1080', true, false],
    ['NVIDIA TITAN V', true, true],
    ['AMD Radeon RX 7900', false, false],
    ['ANGLE (Intel, Mesa Intel(R) UHD Graphics 620)', false, false]
  ])('%s: nvidia %s, rtx %s', (renderer, nvidia, rtx) => {
    setUserAgent(WINDOWS_CHROME);
    fakeWebGl(nvidia ? 'NVIDIA Corporation' : 'Other', renderer);
    const info = detectGpuSync();
    expect([info.isNvidia, info.isRtx, info.isRtxCapable, info.vsrEligible]).toEqual([nvidia, rtx, rtx, rtx]);
    expect(info.summary).toBe(rtx ? `${renderer} (RTX VSR Supported)` : nvidia ? `${renderer} (Non-RTX NVIDIA)` : renderer);
  });

  it.each(['Brave', 'Google Inc.', '', 'chromium (masked)'])('a masked renderer "%s" is shielded and eligible on Windows Chromium', (name) => {
    setUserAgent(WINDOWS_CHROME);
    fakeWebGl('Google Inc.', name);
    const info = detectGpuSync();
    expect(info).toMatchObject({
      renderer: 'Shielded GPU (Brave Protection Active)',
      vendor: 'Hardware Masked',
      summary: 'Shielded GPU (Brave Shields Active)',
      isShielded: true,
      hasBraveShields: true,
      vsrEligible: true
    });
  });

  it('masked names are recognised by prefix, "vendor: " form and trimming', () => {
    expect(['brave', ' Chrome ', 'vendor: opera', 'Unknown GPU', 42].map(isMaskedGpuName)).toEqual([true, true, true, true, true]);
    expect(isMaskedGpuName('NVIDIA GeForce RTX 3060')).toBe(false);
  });

  it('a WebGPU name refines the cached record and is reported a second time', async () => {
    setUserAgent(WINDOWS_CHROME);
    fakeWebGl('Other', 'ANGLE (Generic)');
    Object.defineProperty(navigator, 'gpu', {
      configurable: true,
      value: { requestAdapter: async () => ({ info: { vendor: 'nvidia', architecture: 'ada', description: 'NVIDIA GeForce RTX 4090' } }) }
    });
    const updates: string[] = [];
    const info = await detectGpu((record) => updates.push(record.summary));
    delete (navigator as { gpu?: unknown }).gpu;
    expect(updates).toEqual(['ANGLE (Generic)', 'NVIDIA GeForce RTX 4090 (RTX VSR Supported)']);
    expect(info).toBe(detectGpuSync());
    expect(info.webgpuAdapter).toBe('NVIDIA GeForce RTX 4090');
  });
});

describe('adapter in the desktop host', () => {
  beforeEach(() => {
    host.desktop = true;
  });

  it('a native RTX answer is reported once, without WebGL', async () => {
    host.native = { vendor: 'NVIDIA', renderer: 'NVIDIA GeForce RTX 4070', is_nvidia: true, is_rtx: true, driver_version: '1', all_gpus: [] };
    const inspections = fakeWebGl('x', 'y');
    const updates: string[] = [];
    const info = await detectGpu((record) => updates.push(record.summary));
    expect(updates).toEqual(['NVIDIA GeForce RTX 4070 (RTX VSR Supported)']);
    expect(info).toMatchObject({ webgpuAdapter: 'NVIDIA GeForce RTX 4070', isRtx: true, vsrEligible: true });
    expect(inspections.count).toBe(0);
  });

  it.each([
    ['"Standard GPU"', { vendor: 'Unknown', renderer: 'Standard GPU', is_nvidia: false, is_rtx: false, driver_version: '', all_gpus: [] }],
    ['a failed query', null]
  ])('%s does not leave the assumed RTX card in place', async (_label, native) => {
    host.native = native;
    fakeWebGl('Intel', 'Mesa Intel(R) UHD Graphics 620');
    const info = await detectGpu();
    expect(info).toMatchObject({ renderer: 'Mesa Intel(R) UHD Graphics 620', isRtx: false, vsrEligible: false });
    expect(getVsrStatus(null, 'TIER_1_DIRECT').isReady).toBe(false);
  });

  it('on Linux, with the engine\'s masked "Apple GPU" renderer, names no adapter and claims no RTX', async () => {
    setUserAgent('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15 TaveloPlayer');
    host.native = { vendor: 'Unknown', renderer: 'Standard GPU', is_nvidia: false, is_rtx: false, driver_version: '', all_gpus: [] };
    expect(detectGpuSync()).toMatchObject({ isRtx: false, isRtxCapable: false, vsrEligible: false, isWindows: false });
    await freshGpuModules();
    fakeWebGl('Apple Inc.', 'Apple GPU');
    const info = await detectGpu();
    expect(info).toMatchObject({ renderer: 'Unknown', isNvidia: false, isRtx: false, isShielded: false, vsrEligible: false });
    expect(getVsrStatus(null, 'TIER_1_DIRECT')).toMatchObject({ isReady: false, isVsrActive: false });
  });
});

describe('getVsrStatus', () => {
  function video(width: number, height: number, box = { width, height }) {
    const element = document.createElement('video');
    Object.defineProperty(element, 'videoWidth', { value: width });
    Object.defineProperty(element, 'videoHeight', { value: height });
    element.getBoundingClientRect = () => ({ ...box }) as DOMRect;
    return element;
  }

  beforeEach(() => {
    setUserAgent(WINDOWS_CHROME);
    fakeWebGl('NVIDIA Corporation', 'NVIDIA GeForce RTX 3080');
    Object.defineProperty(window, 'devicePixelRatio', { configurable: true, value: 1 });
  });

  it.each([
    ['no picture yet', null, true, false, 'Hardware RTX terdeteksi. VSR siap aktif otomatis saat video native diputar.'],
    ['256x144', video(256, 144), false, false, 'Resolusi sumber (256x144) di bawah batas minimum 192p.'],
    ['3840x2160', video(3840, 2160), true, false, 'Resolusi video (3840x2160) sudah 4K/native, upscaling VSR di-bypass.'],
    ['2560x1440 shown as is', video(2560, 1440), true, true, 'RTX VSR Aktif (2560p @ 2560x1440 • NVDEC D3D11 Overlay + RTX Video Enhancement)'],
    ['720p in a 1080p box', video(1280, 720, { width: 1920, height: 1080 }), true, true, 'RTX VSR Aktif (1280p -> 1920x1080 [1.50x] via NVDEC D3D11 Overlay)'],
    ['1080p in a box 2 px wider', video(1920, 1080, { width: 1922, height: 1080 }), true, true, 'RTX VSR Aktif (1920p @ 1922x1080 • NVDEC D3D11 Overlay + RTX Video Enhancement)']
  ])('%s', (_label, element, ready, active, reason) => {
    expect(getVsrStatus(element, 'TIER_1_DIRECT')).toEqual({ isVsrActive: active, isReady: ready, reason });
  });

  it('the WebAssembly tier draws on a canvas', () => {
    expect(getVsrStatus(video(1280, 720), 'TIER_3_WASM').reason).toBe(
      'Engine aktif merender pada canvas. RTX VSR memerlukan rendering native <video>.'
    );
  });

  it('outside Windows nothing is ready', () => {
    vi.restoreAllMocks();
    setUserAgent('Mozilla/5.0 (X11; Linux x86_64) Chrome/156');
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
    fakeWebGl('NVIDIA Corporation', 'NVIDIA GeForce RTX 3080');
    expect(getVsrStatus(video(1280, 720), 'TIER_1_DIRECT').reason).toBe('RTX VSR memerlukan sistem operasi Windows.');
  });
});
