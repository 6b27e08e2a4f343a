/** WebVTT text passes through; a missing "WEBVTT" header is put in front. */
export function passThroughVtt(text: string): string {
  return text.startsWith('WEBVTT') ? text : `WEBVTT\n\n${text}`;
}
