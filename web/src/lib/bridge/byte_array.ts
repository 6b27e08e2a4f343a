/** Makes a byte array of any form a raw command answer can take; anything else gives an empty one. */
export function toByteArray(answer: unknown): Uint8Array {
  if (answer instanceof Uint8Array) return answer;
  // Tag test rather than instanceof: a buffer may come from another realm (frame, worker).
  if (Object.prototype.toString.call(answer) === '[object ArrayBuffer]') return new Uint8Array(answer as ArrayBuffer);
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  if (Array.isArray(answer)) return Uint8Array.from(answer, (value) => Number(value));
  return new Uint8Array(0);
}

/** Joins byte arrays into one; a single part is answered as it is. */
export function concatBytes(parts: Uint8Array[], total: number): Uint8Array {
  if (parts.length === 1 && parts[0].byteLength === total) return parts[0];
  const joined = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    joined.set(part, at);
    at += part.byteLength;
  }
  return joined;
}
