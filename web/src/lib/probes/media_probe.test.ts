import { beforeEach, describe, expect, it, vi } from 'vitest';
import { concat, el, textEl, uintEl } from '$lib/matroska/test_support/ebml_builder';
import { ID } from '$lib/matroska/ebml_ids';
import { mkvFile, tracks } from '$lib/matroska/test_support/mkv_builder';
import { isElementPlayableCodec } from './element_codecs';
import { probeMedia, PROBE_REASONS, type ProbeFile } from './media_probe';

const host = vi.hoisted(() => ({ desktop: false }));
vi.mock('$lib/bridge/desktop_host', () => ({ isDesktopHost: () => host.desktop }));

const u32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const box = (type: string, ...content: Uint8Array[]) => {
  const body = concat(...content);
  return concat(u32(body.length + 8), type, body);
};
const mp4 = (...types: string[]) =>
  box('moov', box('trak', box('mdia', box('minf', box('stbl', box('stsd', Uint8Array.from([0, 0, 0, 0, ...u32(types.length)]), ...types.map((t) => box(t, new Uint8Array(8)))))))));

const track = (num: number, type: number, codec: string) =>
  el(ID.TrackEntry, [uintEl(ID.TrackNumber, num), uintEl(ID.TrackType, type), textEl(ID.CodecID, codec)]);
const mkv = (...entries: Uint8Array[]) => mkvFile([tracks(...entries)]);

let unique = 0;
/** A file over `bytes` that counts its reads; every file gets its own modification time. */
function memoryFile(name: string, bytes: Uint8Array, size = bytes.length): ProbeFile & { reads: Array<[number, number]> } {
  const reads: Array<[number, number]> = [];
  return {
    name, size, lastModified: 1_700_000_000_000 + ++unique, reads,
    slice(start: number, end: number) {
      reads.push([start, end]);
      return { arrayBuffer: async () => bytes.slice(start, end).buffer };
    }
  };
}

describe('isElementPlayableCodec', () => {
  it.each([
    ['', true], [null, true], ['mp4a', true], ['opus', true], ['avc1', true], ['A_AAC', true], ['A_OPUS', true],
    ['A_AC3', false], ['A_EAC3', false], ['A_DTS', false], ['A_TRUEHD', false], ['A_REAL/COOK', false],
    ['ac-3', false], ['ec-3', false], ['dtsc', false], ['mlpa', false], ['A_MS/ACM wma', false]
  ] as Array<[string | null, boolean]>)('%s -> %s', (codec, playable) => {
    expect(isElementPlayableCodec(codec)).toBe(playable);
  });
});

describe('probeMedia', () => {
  beforeEach(() => {
    host.desktop = false;
  });

  const dtsMkv = () => memoryFile('film.mkv', mkv(track(1, 1, 'V_MPEG4/ISO/AVC'), track(2, 2, 'A_DTS')));

  it.each([
    ['clip.OGG is audio, never the WebM rule', memoryFile('clip.OGG', new Uint8Array(0)), 'TIER_1_DIRECT', false, PROBE_REASONS.audioOnly],
    ['legacy container', memoryFile('old.AVI', new Uint8Array(0)), 'TIER_3_WASM', false, 'Container legacy (.AVI) memerlukan engine WASM universal untuk decoding & demuxing lengkap.'],
    ['webm', memoryFile('a.webm', new Uint8Array(0)), 'TIER_1_DIRECT', true, PROBE_REASONS.webm],
    ['mp4 with avc1 and ac-3', memoryFile('a.mp4', mp4('avc1', 'ac-3')), 'TIER_3_WASM', false, 'Format audio MP4 (AVC1, AC-3) memerlukan engine WASM universal untuk decoding audio lengkap.'],
    ['mp4 with avc1 and mp4a', memoryFile('a.m4v', mp4('avc1', 'mp4a')), 'TIER_1_DIRECT', true, PROBE_REASONS.mp4Native],
    ['mkv with DTS audio on the website', dtsMkv(), 'TIER_3_WASM', false, 'Format audio (A_DTS) memerlukan engine WASM universal untuk decoding audio lengkap.'],
    ['mkv AC-3 first, AAC second', memoryFile('b.mkv', mkv(track(1, 1, 'V_VP9'), track(2, 2, 'A_AC3'), track(3, 2, 'A_AAC'))), 'TIER_3_WASM', false, 'Format audio (A_AC3) memerlukan engine WASM universal untuk decoding audio lengkap.'],
    ['mkv AAC first, AC-3 second answers by video', memoryFile('c.mkv', mkv(track(1, 1, 'V_VP9'), track(2, 2, 'A_AAC'), track(3, 2, 'A_AC3'))), 'TIER_1_DIRECT', true, 'Container Matroska (V_VP9) diputar langsung via native <video> (NVDEC / RTX VSR).'],
    ['mkv HEVC', memoryFile('d.mkv', mkv(track(1, 1, 'V_MPEGH/ISO/HEVC'))), 'TIER_1_DIRECT', true, 'Format MKV (HEVC/H.265) diprioritaskan via Direct Video (NVDEC / RTX VSR) dengan auto-fallback WASM.'],
    ['mkv AVC', memoryFile('e.mkv', mkv(track(1, 1, 'V_MPEG4/ISO/AVC'))), 'TIER_1_DIRECT', true, 'Format MKV (H.264/AVC) diprioritaskan via Direct Video (NVDEC / RTX VSR) dengan auto-fallback WASM.'],
    ['mkv MPEG-4 ASP', memoryFile('f.mkv', mkv(track(1, 1, 'V_MPEG4/ISO/ASP'))), 'TIER_3_WASM', false, 'Codec video legacy (V_MPEG4/ISO/ASP) memerlukan decoding software WASM universal.'],
    ['mkv audio only', memoryFile('g.mkv', mkv(track(1, 2, 'A_OPUS'))), 'TIER_1_DIRECT', true, PROBE_REASONS.mkvInconclusive],
    ['unknown extension', memoryFile('notes', new Uint8Array(0)), 'TIER_1_DIRECT', true, '']
  ] as Array<[string, ProbeFile, string, boolean, string]>)('%s', async (_name, file, tier, vsr, reason) => {
    const result = await probeMedia(file);
    expect([result.recommendedTier, result.supportsRtxVsr, result.reason]).toEqual([tier, vsr, reason]);
  });

  it('on the desktop host reads nothing: DTS in Matroska is direct with the desktop reason', async () => {
    host.desktop = true;
    const file = dtsMkv();
    const result = await probeMedia(file);
    expect([result.recommendedTier, result.reason, file.reads]).toEqual(['TIER_1_DIRECT', PROBE_REASONS.desktop, []]);
    host.desktop = false;
  });

  it('names the codecs of an mp4 and the tracks of an mkv in the record', async () => {
    const mp4Result = await probeMedia(memoryFile('x.mp4', mp4('avc1', 'ac-3')));
    expect([mp4Result.extension, mp4Result.audioCodec, mp4Result.videoCodec, mp4Result.meta]).toEqual(['mp4', 'avc1', null, {}]);
    const mkvResult = await probeMedia(dtsMkv());
    expect([mkvResult.videoCodec, mkvResult.audioCodec]).toEqual(['V_MPEG4/ISO/AVC', 'A_DTS']);
    expect(mkvResult.meta).toMatchObject({ audioTracks: [{ codecId: 'A_DTS' }] });
  });

  it('reads 8 MiB of an mp4, then the last 2 MiB from its first byte when the head held nothing', async () => {
    const MiB = 1024 * 1024;
    const bytes = new Uint8Array(12 * MiB);
    // A moov two bytes into the tail: the tail is walked from its first byte, so it is not found.
    bytes.set(mp4('avc1', 'ac-3'), 10 * MiB + 2);
    const file = memoryFile('late.mp4', bytes);
    const result = await probeMedia(file);
    expect(file.reads).toEqual([[0, 8 * MiB], [10 * MiB, 12 * MiB]]);
    expect([result.recommendedTier, result.reason]).toEqual(['TIER_1_DIRECT', PROBE_REASONS.mp4Native]);

    const aligned = new Uint8Array(12 * MiB);
    aligned.set(mp4('avc1', 'ac-3'), 10 * MiB);
    expect((await probeMedia(memoryFile('late2.mp4', aligned))).recommendedTier).toBe('TIER_3_WASM');
  });

  it('a failing read answers direct with the read-failure reasons', async () => {
    const failing = (name: string): ProbeFile => ({
      name, size: 100, lastModified: ++unique,
      slice: () => ({ arrayBuffer: () => Promise.reject(new Error('gone')) })
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect((await probeMedia(failing('a.mp4'))).reason).toBe(PROBE_REASONS.mp4ReadFailed);
    expect((await probeMedia(failing('a.mkv'))).reason).toBe(PROBE_REASONS.mkvFailed);
    expect(warn.mock.calls[0][0]).toBe('[Tavelo Media Probe] MKV track inspection failed:');
    warn.mockRestore();
  });

  it('caches by name, size and time: the same record without a read, another time probes again', async () => {
    const file = memoryFile('same.mkv', mkv(track(1, 1, 'V_VP9')));
    const first = await probeMedia(file);
    expect(await probeMedia({ ...file })).toBe(first);
    expect(file.reads).toHaveLength(1);
    const touched = { ...file, lastModified: (file.lastModified ?? 0) + 1 };
    expect(await probeMedia(touched)).not.toBe(first);
    expect(file.reads).toHaveLength(2);
  });

  it('names a file without a name after the last component of its path', async () => {
    const result = await probeMedia({ path: 'C:\\Media\\Show\\ep1.FLV', size: 0, slice: () => ({ arrayBuffer: async () => new ArrayBuffer(0) }) });
    expect([result.extension, result.recommendedTier]).toEqual(['flv', 'TIER_3_WASM']);
  });
});
