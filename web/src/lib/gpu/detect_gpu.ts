// Identifies the graphics adapter: the native query in the desktop host, WebGL and WebGPU in a
// browser. One record is cached for the life of the page and refined in place.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import { getNativeGpuHardware, type NativeGpuHardware } from '$lib/bridge/native_bridge';
import { isBrowser } from '$lib/store/environment';
import { ASSUMED_HOST_RENDERER, defaultGpuInfo, describeGpu, isGenericGpuName, isMaskedGpuName, namesNvidia, namesRtxClass, type GpuInfo } from './gpu_info';

const STANDARD_GPU = 'Standard GPU';

let cached: GpuInfo | null = null;

type GlContext = WebGLRenderingContext | WebGL2RenderingContext;

function openWebGl(): GlContext | null {
  const canvas = document.createElement('canvas');
  const options = { powerPreference: 'high-performance' } as WebGLContextAttributes;
  for (const kind of ['webgl2', 'webgl', 'experimental-webgl']) {
    const context = canvas.getContext(kind, options) as GlContext | null;
    if (context) return context;
  }
  return null;
}

function readParameter(gl: GlContext, name: number): string {
  try {
    const value = gl.getParameter(name);
    return typeof value === 'string' ? value : '';
  } catch {
    return '';
  }
}

/** Fills the record from the WebGL adapter names. */
function inspectWebGl(info: GpuInfo): void {
  try {
    const gl = openWebGl();
    if (!gl) return;
    let vendor = '';
    let renderer = '';
    const debugInfo = gl.getExtension('WEBGL_debug_renderer_info');
    if (debugInfo) {
      vendor = readParameter(gl, debugInfo.UNMASKED_VENDOR_WEBGL);
      renderer = readParameter(gl, debugInfo.UNMASKED_RENDERER_WEBGL);
    }
    if (renderer === '') {
      vendor = readParameter(gl, gl.VENDOR);
      renderer = readParameter(gl, gl.RENDERER);
    }
    if (isGenericGpuName(renderer)) {
      // The engine names no adapter: the record stays as it was (unknown), claiming nothing.
      gl.getExtension('WEBGL_lose_context')?.loseContext();
      return;
    }
    if (isMaskedGpuName(renderer)) {
      info.isShielded = true;
      info.hasBraveShields = true;
      info.renderer = 'Shielded GPU (Brave Protection Active)';
      info.vendor = 'Hardware Masked';
      info.summary = 'Shielded GPU (Brave Shields Active)';
    } else {
      info.vendor = vendor;
      info.renderer = renderer;
    }
    info.isNvidia = namesNvidia(info.vendor, info.renderer);
    info.isRtx = info.isNvidia && namesRtxClass(info.renderer);
    info.isRtxCapable = info.isRtx;
    info.vsrEligible = (info.isRtx || info.isShielded) && info.isWindows && info.isChromium;
    if (info.isRtx || info.isNvidia) info.summary = describeGpu(info);
    else if (!info.isShielded) info.summary = info.renderer || 'Generic GPU';
    gl.getExtension('WEBGL_lose_context')?.loseContext();
  } catch (error) {
    console.warn('[Tavelo GPU Diagnostic] WebGL inspection error:', error);
  }
}

export function detectGpuSync(): GpuInfo {
  if (cached) return cached;
  const info = defaultGpuInfo();
  if (!isBrowser) return info;
  if (!isDesktopHost()) inspectWebGl(info);
  cached = info;
  return info;
}

function fromNativeRecord(native: NativeGpuHardware): GpuInfo {
  const info: GpuInfo = {
    vendor: native.vendor,
    renderer: native.renderer,
    webgpuAdapter: native.renderer,
    isRtxCapable: native.is_rtx,
    hasBraveShields: false,
    isNvidia: native.is_nvidia,
    isRtx: native.is_rtx,
    isShielded: false,
    isWindows: true,
    isChromium: true,
    vsrEligible: native.is_rtx,
    summary: ''
  };
  info.summary = native.is_rtx ? `${native.renderer} (RTX VSR Supported)` : native.renderer;
  return info;
}

/** The host's record when the native query names no adapter: what WebGL sees, never the assumed
 *  RTX card, so a machine without one is not told that VSR runs. */
function hostRecordFromWebGl(): GpuInfo {
  const info = defaultGpuInfo();
  Object.assign(info, {
    vendor: 'Unknown',
    renderer: 'Unknown',
    summary: 'Unknown GPU',
    isRtxCapable: false,
    isNvidia: false,
    isRtx: false,
    vsrEligible: false
  });
  inspectWebGl(info);
  return info;
}

async function queryNativeAdapter(): Promise<GpuInfo | null> {
  try {
    const native = await getNativeGpuHardware();
    if (native && typeof native.renderer === 'string' && native.renderer !== '' && native.renderer !== STANDARD_GPU) {
      return fromNativeRecord(native);
    }
  } catch (error) {
    console.warn('[Tavelo GPU Diagnostic] Native hardware query error:', error);
  }
  return null;
}

interface WebGpuAdapterInfo {
  vendor?: string;
  architecture?: string;
  description?: string;
  device?: string;
}

interface WebGpuAdapter {
  info?: WebGpuAdapterInfo;
  requestAdapterInfo?: () => Promise<WebGpuAdapterInfo>;
}

async function readWebGpuInfo(): Promise<WebGpuAdapterInfo | null> {
  const gpu = (navigator as Navigator & { gpu?: { requestAdapter(o: object): Promise<WebGpuAdapter | null> } }).gpu;
  if (!gpu) return null;
  const adapter = await gpu.requestAdapter({ powerPreference: 'high-performance' });
  if (!adapter) return null;
  if (adapter.info) return adapter.info;
  try {
    return (await adapter.requestAdapterInfo?.()) ?? null;
  } catch {
    return null;
  }
}

/** Refines the cached record with the WebGPU adapter; answers it when WebGPU named an adapter. */
async function refineWithWebGpu(): Promise<GpuInfo | null> {
  const adapterInfo = await readWebGpuInfo();
  if (!adapterInfo) return null;
  const description = adapterInfo.description || adapterInfo.device || '';
  const vendor = adapterInfo.vendor ?? '';
  const architecture = adapterInfo.architecture ?? '';
  const named = [vendor, description, architecture].some((text) => text !== '' && !isMaskedGpuName(text) && !isGenericGpuName(text));
  if (!named) return null;
  const name = description || [vendor, architecture].filter((part) => part !== '').join(' ').trim();
  const info = cached ?? defaultGpuInfo();
  if (!info.renderer.includes('GeForce') && !info.renderer.includes('RTX')) {
    info.renderer = name;
    if (vendor !== '') info.vendor = vendor;
  }
  info.webgpuAdapter = name;
  info.isNvidia = info.isNvidia || /NVIDIA|GeForce|0x10de/.test(name) || /nvidia/i.test(vendor);
  info.isRtx = info.isRtx || (info.isNvidia && namesRtxClass(name));
  info.isRtxCapable = info.isRtx;
  info.isShielded = false;
  info.hasBraveShields = false;
  info.vsrEligible = info.isRtx && info.isWindows && info.isChromium;
  info.summary = describeGpu(info);
  cached = info;
  return info;
}

export async function detectGpu(onUpdate?: (info: GpuInfo) => void): Promise<GpuInfo> {
  if (isBrowser && isDesktopHost()) {
    const native = await queryNativeAdapter();
    if (native) {
      cached = native;
      onUpdate?.(native);
      return native;
    }
    // No adapter named: the assumed RTX record must not stand (see hostRecordFromWebGl).
    if (!cached || cached.renderer === ASSUMED_HOST_RENDERER) cached = hostRecordFromWebGl();
  }
  const first = detectGpuSync();
  onUpdate?.(first);
  if (isBrowser) {
    try {
      const refined = await refineWithWebGpu();
      if (refined) {
        onUpdate?.(refined);
        return refined;
      }
    } catch (error) {
      console.warn('[Tavelo GPU Diagnostic] WebGPU query error:', error);
    }
  }
  return cached ?? first;
}
