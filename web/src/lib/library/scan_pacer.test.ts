import { afterEach, describe, expect, it, vi } from 'vitest';
import { createScanPacer } from './scan_pacer';

let clock = 0;
vi.spyOn(performance, 'now').mockImplementation(() => clock);

afterEach(() => {
  clock = 0;
});

describe('scan pacer', () => {
  it('shows the first finds at once, then waits its interval, however many listings step it at once', async () => {
    const publish = vi.fn(() => true);
    const pacer = createScanPacer(publish, { sliceMs: 12, publishMs: 250 });
    await Promise.all([pacer.step(), pacer.step(), pacer.step()]);
    expect(publish).toHaveBeenCalledTimes(1);
    clock = 100;
    await Promise.all([pacer.step(), pacer.step()]);
    expect(publish).toHaveBeenCalledTimes(1);
    clock = 300;
    await Promise.all([pacer.step(), pacer.step(), pacer.step()]);
    expect(publish).toHaveBeenCalledTimes(2);
  });

  it('spaces showings by their own cost, so a slow redraw takes at most a fifth of the scan', async () => {
    const publish = vi.fn(() => {
      clock += 100; // the redraw of a long list
      return true;
    });
    const pacer = createScanPacer(publish, { sliceMs: 12, publishMs: 250, publishShare: 0.2 });
    await pacer.step();
    clock = 400;
    await pacer.step();
    expect(publish).toHaveBeenCalledTimes(1);
    clock = 700;
    await pacer.step();
    expect(publish).toHaveBeenCalledTimes(2);
  });

  it('yields only when its slice is used up while there is nothing new to show', async () => {
    const publish = vi.fn(() => false);
    const pacer = createScanPacer(publish, { sliceMs: 12 });
    let yielded = 0;
    const channel = vi.spyOn(globalThis, 'MessageChannel').mockImplementation(function (this: MessageChannel) {
      yielded++;
      const port1 = { onmessage: null as null | (() => void), close() {} };
      return { port1, port2: { postMessage: () => queueMicrotask(() => port1.onmessage?.()) } } as unknown as MessageChannel;
    } as unknown as typeof MessageChannel);
    for (let step = 0; step < 50; step++) await pacer.step();
    expect(yielded).toBe(0);
    clock = 20;
    await pacer.step();
    expect(yielded).toBe(1);
    channel.mockRestore();
  });

  it('gives the listings in flight one yield between them, each resuming within the next slice', async () => {
    const pacer = createScanPacer(() => false, { sliceMs: 12 });
    let yielded = 0;
    const channel = vi.spyOn(globalThis, 'MessageChannel').mockImplementation(function (this: MessageChannel) {
      yielded++;
      const port1 = { onmessage: null as null | (() => void), close() {} };
      return { port1, port2: { postMessage: () => setTimeout(() => port1.onmessage?.(), 0) } } as unknown as MessageChannel;
    } as unknown as typeof MessageChannel);
    clock = 20;
    await Promise.all(Array.from({ length: 16 }, () => pacer.step()));
    expect(yielded).toBe(1);
    for (let step = 0; step < 16; step++) await pacer.step();
    expect(yielded).toBe(1);
    channel.mockRestore();
  });
});
