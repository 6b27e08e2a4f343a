/** Decoded audio handed to the audio output: 32-bit float planar samples. */
export interface PcmBlock {
  planes: Float32Array[];
  numberOfFrames: number;
  numberOfChannels: number;
  sampleRate: number;
  /** Microseconds on the medium's time line. */
  timestamp: number;
}
