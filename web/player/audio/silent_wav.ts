// A silent WAV file (RIFF, PCM, mono, 8 bits; every sample 128) for the output keep-alive.
export function silentWav(seconds: number, rate = 8000): Uint8Array {
  const frames = Math.round(seconds * rate);
  const bytes = new Uint8Array(44 + frames);
  const view = new DataView(bytes.buffer);
  const text = (offset: number, value: string) => { for (let i = 0; i < value.length; i++) bytes[offset + i] = value.charCodeAt(i); };
  text(0, 'RIFF');
  view.setUint32(4, 36 + frames, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);      // PCM
  view.setUint16(22, 1, true);      // mono
  view.setUint32(24, rate, true);
  view.setUint32(28, rate, true);   // bytes per second
  view.setUint16(32, 1, true);      // block align
  view.setUint16(34, 8, true);      // bits per sample
  text(36, 'data');
  view.setUint32(40, frames, true);
  bytes.fill(128, 44);
  return bytes;
}
