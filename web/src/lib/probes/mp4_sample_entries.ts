// Sample-entry types (codec four-character codes) of an ISO base-media byte buffer, found by
// walking moov/trak/mdia/minf/stbl down to every stsd box. Pure and bounded: a box that does not
// fit ends the walk of its range and whatever was collected is the answer.

const CONTAINER_BOXES = new Set(['moov', 'trak', 'mdia', 'minf', 'stbl']);
/** Ranges nested deeper than this below the top level are not walked. */
const MAX_CONTAINER_DEPTH = 12;
const TWO_POW_32 = 4_294_967_296;

function fourCc(view: DataView, offset: number): string {
  return String.fromCharCode(
    view.getUint8(offset), view.getUint8(offset + 1), view.getUint8(offset + 2), view.getUint8(offset + 3)
  );
}

function collectStsd(view: DataView, start: number, end: number, found: Set<string>): void {
  if (end - start < 8) return;
  const count = view.getUint32(start + 4);
  let offset = start + 8;
  for (let i = 0; i < count && offset + 8 <= end; i++) {
    const size = view.getUint32(offset);
    if (size < 8 || offset + size > end) return;
    const type = fourCc(view, offset + 4).trim().toLowerCase();
    if (type !== '') found.add(type);
    offset += size;
  }
}

function walk(view: DataView, start: number, end: number, depth: number, found: Set<string>): void {
  if (depth > MAX_CONTAINER_DEPTH) return;
  let offset = start;
  while (offset + 8 <= end) {
    let size = view.getUint32(offset);
    const type = fourCc(view, offset + 4);
    let header = 8;
    if (size === 1) {
      if (end - offset < 16) return;
      size = view.getUint32(offset + 8) * TWO_POW_32 + view.getUint32(offset + 12);
      header = 16;
    } else if (size === 0) {
      size = end - offset;
    }
    if (size < header || offset + size > end) return;
    const payloadStart = offset + header;
    const payloadEnd = offset + size;
    if (CONTAINER_BOXES.has(type)) walk(view, payloadStart, payloadEnd, depth + 1, found);
    else if (type === 'stsd') collectStsd(view, payloadStart, payloadEnd, found);
    offset = payloadEnd;
  }
}

/** The sample-entry types of `bytes` in first-seen order, trimmed and lower case. Never throws. */
export function probeMp4SampleEntries(bytes: Uint8Array | ArrayBuffer | null | undefined): string[] {
  // A set: a sample description can hold a million entries, each of a type of its own.
  const found = new Set<string>();
  try {
    if (!bytes) return [];
    const buffer = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const view = new DataView(buffer.buffer, buffer.byteOffset, buffer.byteLength);
    walk(view, 0, view.byteLength, 0, found);
  } catch {
    // What was collected before the fault decides.
  }
  return [...found];
}
