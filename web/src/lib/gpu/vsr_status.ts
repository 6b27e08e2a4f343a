// Whether RTX Video Super Resolution can work on the current picture, with the reason shown to the user.
import type { EngineTier } from '$lib/store/types';
import { detectGpuSync } from './detect_gpu';

export interface VsrStatus {
  isVsrActive: boolean;
  isReady: boolean;
  reason: string;
}

const NEEDS_RTX = 'Memerlukan GPU NVIDIA GeForce RTX dengan RTX Video Enhancement aktif di NVIDIA Control Panel.';

const status = (isVsrActive: boolean, isReady: boolean, reason: string): VsrStatus => ({ isVsrActive, isReady, reason });

function wantsHdrSuffix(): string {
  const matches = (query: string) => typeof matchMedia === 'function' && matchMedia(query).matches;
  return matches('(dynamic-range: high)') || matches('(color-gamut: p3)') ? ' + RTX Video HDR' : '';
}

/** Whether the detected adapter can run video super-resolution at all (an RTX card on Windows). */
export function gpuCanUpscale(): boolean {
  return detectGpuSync().vsrEligible;
}

export function getVsrStatus(video: HTMLVideoElement | null, tier: EngineTier): VsrStatus {
  const gpu = detectGpuSync();
  if (!gpu.isWindows) return status(false, false, 'RTX VSR memerlukan sistem operasi Windows.');
  if (!gpu.isChromium) return status(false, false, 'RTX VSR memerlukan browser Chromium / Edge WebView2.');
  if (tier === 'TIER_3_WASM') {
    return status(false, false, 'Engine aktif merender pada canvas. RTX VSR memerlukan rendering native <video>.');
  }
  const width = video?.videoWidth ?? 0;
  const height = video?.videoHeight ?? 0;
  if (!video || width === 0 || height === 0) {
    return gpu.vsrEligible
      ? status(false, true, 'Hardware RTX terdeteksi. VSR siap aktif otomatis saat video native diputar.')
      : status(false, false, NEEDS_RTX);
  }
  if (Math.min(width, height) < 192) {
    return status(false, false, `Resolusi sumber (${width}x${height}) di bawah batas minimum 192p.`);
  }
  if (width > 2560 || height > 1440) {
    return status(false, true, `Resolusi video (${width}x${height}) sudah 4K/native, upscaling VSR di-bypass.`);
  }
  let boxWidth = width;
  let boxHeight = height;
  try {
    const box = video.getBoundingClientRect();
    boxWidth = box.width;
    boxHeight = box.height;
  } catch {
    // No layout box: the picture is taken at its own size.
  }
  const ratio = (typeof devicePixelRatio === 'number' && devicePixelRatio) || 1;
  const shownWidth = (boxWidth || width) * ratio;
  const shownHeight = (boxHeight || height) * ratio;
  const upscaled = shownWidth > width + 4 || shownHeight > height + 4;
  const scale = (shownWidth / width).toFixed(2);
  const hdr = wantsHdrSuffix();
  const shown = `${Math.round(shownWidth)}x${Math.round(shownHeight)}`;
  if (gpu.isRtx) {
    return status(
      true,
      true,
      upscaled
        ? `RTX VSR Aktif (${width}p -> ${shown} [${scale}x] via NVDEC D3D11 Overlay${hdr})`
        : `RTX VSR Aktif (${width}p @ ${Math.round(boxWidth)}x${Math.round(boxHeight)} • NVDEC D3D11 Overlay + RTX Video Enhancement${hdr})`
    );
  }
  if (gpu.isShielded) {
    return status(
      true,
      true,
      `Passthrough Aktif (${width}p -> ${shown} [${scale}x]). Driver NVIDIA mengontrol VSR native pada D3D11 surface${hdr}.`
    );
  }
  return status(false, false, NEEDS_RTX);
}
