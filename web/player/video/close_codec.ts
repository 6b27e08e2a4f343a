/** Closes a WebCodecs decoder unless it is closed already (an error closes it on its own). */
export function closeCodec(codec: { state: CodecState; close(): void } | null | undefined): void {
  if (!codec || codec.state === 'closed') return;
  try {
    codec.close();
  } catch {
    // closed meanwhile by its error
  }
}
