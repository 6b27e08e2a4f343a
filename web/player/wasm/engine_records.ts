// Layouts of the records the engine writes into module memory (little-endian).

export const STREAM_INFO_RECORD_SIZE = 344;
export const PACKET_INFO_RECORD_SIZE = 48;

export interface StreamInfo {
  index: number;
  type: number; // 0 video, 1 audio, 2 subtitle, 3 other
  codecId: number;
  codecName: string;
  width: number;
  height: number;
  frameRate: number;
  channels: number;
  sampleRate: number;
  duration: number;
  bitRate: number;
  extradataSize: number;
  profile: number;
  level: number;
  language: string;
  label: string;
  rotation: number;
  colorPrimaries: string;
  colorTransfer: string;
  colorMatrix: string;
  pixelFormat: string;
  colorRange: string;
  projection: number;
  isAttachedPic: boolean;
}

export interface PacketInfo {
  streamIndex: number;
  keyframe: boolean;
  pts: number;
  dts: number;
  duration: number;
  size: number;
  isIdr: boolean;
  isRasl: boolean;
  disposable: boolean;
}

const utf8 = new TextDecoder();

/** A NUL-terminated UTF-8 text of at most `size` bytes at `offset`. */
export function readFixedText(heap: Uint8Array, offset: number, size: number): string {
  const field = heap.subarray(offset, offset + size);
  const end = field.indexOf(0);
  const text = end < 0 ? field : field.subarray(0, end);
  // The decoder refuses views of shared memory (the threaded engine's): those are copied first.
  return utf8.decode(text.buffer instanceof ArrayBuffer ? text : text.slice());
}

function viewOf(heap: Uint8Array, ptr: number, size: number): DataView {
  return new DataView(heap.buffer, heap.byteOffset + ptr, size);
}

export function readStreamInfo(heap: Uint8Array, ptr: number): StreamInfo {
  const v = viewOf(heap, ptr, STREAM_INFO_RECORD_SIZE);
  const text = (offset: number, size: number) => readFixedText(heap, ptr + offset, size);
  return {
    index: v.getInt32(0, true),
    type: v.getInt32(4, true),
    codecId: v.getInt32(8, true),
    codecName: text(12, 32),
    width: v.getInt32(44, true),
    height: v.getInt32(48, true),
    frameRate: v.getFloat64(56, true),
    channels: v.getInt32(64, true),
    sampleRate: v.getInt32(68, true),
    duration: v.getFloat64(72, true),
    bitRate: Number(v.getBigInt64(80, true)),
    extradataSize: v.getInt32(88, true),
    profile: v.getInt32(92, true),
    level: v.getInt32(96, true),
    language: text(100, 8),
    label: text(108, 64),
    rotation: v.getInt32(172, true),
    colorPrimaries: text(176, 32),
    colorTransfer: text(208, 32),
    colorMatrix: text(240, 32),
    pixelFormat: text(272, 32),
    colorRange: text(304, 32),
    projection: v.getInt32(336, true),
    isAttachedPic: v.getInt32(340, true) !== 0,
  };
}

/** The packet record `v` starts with (a view kept by the reader, over at least the record). */
export function readPacketInfo(v: DataView): PacketInfo {
  return {
    streamIndex: v.getInt32(0, true),
    keyframe: v.getInt32(4, true) !== 0,
    pts: v.getFloat64(8, true),
    dts: v.getFloat64(16, true),
    duration: v.getFloat64(24, true),
    size: v.getInt32(32, true),
    isIdr: v.getInt32(36, true) !== 0,
    isRasl: v.getInt32(40, true) !== 0,
    disposable: v.getInt32(44, true) !== 0,
  };
}
