import { describe, expect, it } from 'vitest';
import { afterGate, createGate, withSharedHead } from './matroska_side_reads';

function countingFile(size: number) {
  const reads: Array<[number, number]> = [];
  const bytes = Uint8Array.from({ length: size }, (_, i) => i & 255);
  return {
    reads,
    size,
    slice(start: number, end: number) {
      return { arrayBuffer: async () => (reads.push([start, end]), bytes.slice(start, end).buffer) };
    }
  };
}

describe('Matroska side reads', () => {
  it('serves slices inside the head from one read and passes the rest through', async () => {
    const file = countingFile(1000);
    const view = withSharedHead(file, 600);
    const a = new Uint8Array(await view.slice(0, 400).arrayBuffer());
    const b = new Uint8Array(await view.slice(10, 600).arrayBuffer());
    const c = new Uint8Array(await view.slice(500, 900).arrayBuffer());
    expect([a.length, a[399], b.length, b[0], c.length, c[0]]).toEqual([400, 399 & 255, 590, 10, 400, 500 & 255]);
    expect(file.reads).toEqual([[0, 600], [500, 900]]);
  });

  it('holds reads until the gate opens', async () => {
    const file = countingFile(100);
    const gate = createGate();
    const pending = afterGate(file, gate.promise).slice(0, 10).arrayBuffer();
    await Promise.resolve();
    expect(file.reads).toEqual([]);
    gate.open();
    expect((await pending).byteLength).toBe(10);
    expect(file.reads).toEqual([[0, 10]]);
  });
});
