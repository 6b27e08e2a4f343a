// Chooses the playback tier of a medium from its extension and, on the website, from the codecs
// found in the first megabytes of an MP4-family or Matroska file. Never reads on the desktop host,
// never plays anything and never fails: every path ends in a recommendation, cached per file
// identity for the life of the page.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import type { EngineTier } from '$lib/store/types';
import { isElementPlayableCodec } from './element_codecs';
import { probeMatroskaTracks, type MatroskaTrackSummary } from './matroska_track_summary';
import { probeMp4SampleEntries } from './mp4_sample_entries';
import { extensionOf } from '$lib/library/media_kinds';
import { LEGACY_CONTAINER_EXTENSIONS, MP4_FAMILY_EXTENSIONS, PROBE_AUDIO_EXTENSIONS, WEBM_FAMILY_EXTENSIONS } from '$lib/media/media_extensions';

export interface MediaProbeResult {
  extension: string;
  recommendedTier: EngineTier;
  videoCodec: string | null;
  audioCodec: string | null;
  supportsRtxVsr: boolean;
  reason: string;
  meta: MatroskaTrackSummary | Record<string, never>;
}

/** What a probe reads: a File, the desktop proxy file, or anything shaped like one. */
export interface ProbeFile {
  name?: string;
  path?: string;
  size?: number;
  lastModified?: number;
  slice(start: number, end: number): { arrayBuffer(): Promise<ArrayBuffer> };
}

const MP4_HEAD_BYTES = 8 * 1024 * 1024;
const MP4_TAIL_BYTES = 2 * 1024 * 1024;
const MATROSKA_HEAD_BYTES = 4 * 1024 * 1024;

const DIRECT_MATROSKA_VIDEO = new Set(['V_VP9', 'V_AV1', 'V_VP8']);

export const PROBE_REASONS = {
  audioOnly: 'Audio-only media stream.',
  desktop: 'Desktop native hardware video acceleration (NVDEC / DirectFlip / RTX VSR).',
  mp4Native: 'Container native didukung langsung oleh GPU hardware decoder browser (NVDEC / DirectFlip / RTX VSR).',
  mp4ReadFailed: 'Container native diprioritaskan via Direct Video (NVDEC / RTX VSR).',
  webm: 'Container WebM native didukung langsung oleh browser.',
  mkvInconclusive: 'MKV track parsing inconclusive; memprioritaskan Direct Video dengan auto-fallback WASM.',
  mkvFailed: 'Inspeksi MKV gagal; memprioritaskan Direct Video dengan auto-fallback WASM.'
} as const;

const probeCache = new Map<string, MediaProbeResult>();

/** The name used for the decision: `name`, else the last component of `path`, else "media.mp4". */
function probeName(file: ProbeFile): string {
  if (typeof file.name === 'string' && file.name !== '') return file.name;
  if (typeof file.path === 'string') {
    const parts = file.path.split(/[/\\]/).filter((part) => part !== '');
    if (parts.length > 0) return parts[parts.length - 1];
  }
  return 'media.mp4';
}

function decimal(value: unknown): string {
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : '0';
}

/** The cache key: name, size and modification time joined by ":". */
export function probeCacheKey(file: ProbeFile): string {
  return `${probeName(file)}:${decimal(file.size)}:${decimal(file.lastModified)}`;
}

function knownSize(file: ProbeFile): number {
  return typeof file.size === 'number' && Number.isFinite(file.size) && file.size > 0 ? file.size : 0;
}

async function readSlice(file: ProbeFile, start: number, end: number): Promise<Uint8Array> {
  return new Uint8Array(await file.slice(start, end).arrayBuffer());
}

function decide(
  result: MediaProbeResult,
  recommendedTier: EngineTier,
  supportsRtxVsr: boolean,
  reason: string
): MediaProbeResult {
  result.recommendedTier = recommendedTier;
  result.supportsRtxVsr = supportsRtxVsr;
  result.reason = reason;
  return result;
}

async function probeMp4(file: ProbeFile, result: MediaProbeResult): Promise<MediaProbeResult> {
  const size = knownSize(file);
  try {
    const headLength = size > 0 ? Math.min(MP4_HEAD_BYTES, size) : MP4_HEAD_BYTES;
    let types = probeMp4SampleEntries(await readSlice(file, 0, headLength));
    if (types.length === 0 && size > headLength) {
      const tailLength = Math.min(MP4_TAIL_BYTES, size);
      types = probeMp4SampleEntries(await readSlice(file, size - tailLength, size));
    }
    if (types.length > 0) {
      result.audioCodec = types[0];
      if (types.some((type) => !isElementPlayableCodec(type))) {
        const named = types.map((type) => type.toUpperCase()).join(', ');
        return decide(result, 'TIER_3_WASM', false,
          `Format audio MP4 (${named}) memerlukan engine WASM universal untuk decoding audio lengkap.`);
      }
    }
    return decide(result, 'TIER_1_DIRECT', true, PROBE_REASONS.mp4Native);
  } catch {
    return decide(result, 'TIER_1_DIRECT', true, PROBE_REASONS.mp4ReadFailed);
  }
}

async function probeMatroska(file: ProbeFile, result: MediaProbeResult): Promise<MediaProbeResult> {
  const size = knownSize(file);
  let summary: MatroskaTrackSummary;
  try {
    summary = probeMatroskaTracks(await readSlice(file, 0, size > 0 ? Math.min(MATROSKA_HEAD_BYTES, size) : MATROSKA_HEAD_BYTES));
  } catch (error) {
    console.warn('[Tavelo Media Probe] MKV track inspection failed:', error);
    return decide(result, 'TIER_1_DIRECT', true, PROBE_REASONS.mkvFailed);
  }
  result.meta = summary;
  const video = summary.video?.codecId ?? '';
  result.videoCodec = summary.video ? summary.video.codecId : null;
  result.audioCodec = summary.audio ? summary.audio.codecId : null;
  if (summary.audio && !isElementPlayableCodec(summary.audio.codecId)) {
    return decide(result, 'TIER_3_WASM', false,
      `Format audio (${summary.audio.codecId}) memerlukan engine WASM universal untuk decoding audio lengkap.`);
  }
  if (DIRECT_MATROSKA_VIDEO.has(video)) {
    return decide(result, 'TIER_1_DIRECT', true,
      `Container Matroska (${video}) diputar langsung via native <video> (NVDEC / RTX VSR).`);
  }
  if (video === 'V_MPEG4/ISO/AVC' || video === 'V_MPEGH/ISO/HEVC' || video.includes('AVC') || video.includes('HEVC')) {
    const family = video.includes('HEVC') ? 'HEVC/H.265' : 'H.264/AVC';
    return decide(result, 'TIER_1_DIRECT', true,
      `Format MKV (${family}) diprioritaskan via Direct Video (NVDEC / RTX VSR) dengan auto-fallback WASM.`);
  }
  if (video !== '') {
    return decide(result, 'TIER_3_WASM', false, `Codec video legacy (${video}) memerlukan decoding software WASM universal.`);
  }
  return decide(result, 'TIER_1_DIRECT', true, PROBE_REASONS.mkvInconclusive);
}

async function decideTier(file: ProbeFile, extension: string): Promise<MediaProbeResult> {
  const result: MediaProbeResult = {
    extension, recommendedTier: 'TIER_1_DIRECT', videoCodec: null, audioCodec: null,
    supportsRtxVsr: true, reason: '', meta: {}
  };
  if (PROBE_AUDIO_EXTENSIONS.has(extension)) return decide(result, 'TIER_1_DIRECT', false, PROBE_REASONS.audioOnly);
  if (LEGACY_CONTAINER_EXTENSIONS.has(extension)) {
    return decide(result, 'TIER_3_WASM', false,
      `Container legacy (.${extension.toUpperCase()}) memerlukan engine WASM universal untuk decoding & demuxing lengkap.`);
  }
  if (isDesktopHost()) return decide(result, 'TIER_1_DIRECT', true, PROBE_REASONS.desktop);
  if (MP4_FAMILY_EXTENSIONS.has(extension)) return probeMp4(file, result);
  if (WEBM_FAMILY_EXTENSIONS.has(extension)) return decide(result, 'TIER_1_DIRECT', true, PROBE_REASONS.webm);
  if (extension === 'mkv') return probeMatroska(file, result);
  return result;
}

/** The tier recommendation for `file`. Never rejects; the same file identity answers the same record. */
export async function probeMedia(file: ProbeFile): Promise<MediaProbeResult> {
  const extension = extensionOf(probeName(file));
  const key = probeCacheKey(file);
  const cached = probeCache.get(key);
  if (cached) return cached;
  let result: MediaProbeResult;
  try {
    result = await decideTier(file, extension);
  } catch {
    result = {
      extension, recommendedTier: 'TIER_1_DIRECT', videoCodec: null, audioCodec: null,
      supportsRtxVsr: true, reason: '', meta: {}
    };
  }
  probeCache.set(key, result);
  return result;
}
