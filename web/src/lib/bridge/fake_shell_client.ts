// A stand-in for the shell client in unit tests: one in-memory file served by the range command
// and by the file-system plug-in, with every call recorded and failures switchable.
import { vi } from 'vitest';

export interface FakeShell {
  file: Uint8Array;
  calls: Array<{ command: string; args: Record<string, unknown> }>;
  failRangeCommand: boolean;
  failFilePlugin: boolean;
  /** Overrides the answer length of the n-th range call (0-based). */
  shortAnswers: Map<number, number>;
  closed: number[];
}

/** A file whose bytes differ from their neighbours; the 64 KiB period keeps large ones cheap. */
export function patternBytes(size: number): Uint8Array {
  const bytes = new Uint8Array(size);
  const period = Math.min(size, 65521);
  for (let i = 0; i < period; i++) bytes[i] = (i * 7 + (i >> 8)) & 0xff;
  for (let filled = period; filled < size; filled *= 2) bytes.copyWithin(filled, 0, Math.min(filled, size - filled));
  return bytes;
}

export const fake: FakeShell = {
  file: new Uint8Array(0),
  calls: [],
  failRangeCommand: false,
  failFilePlugin: false,
  shortAnswers: new Map(),
  closed: []
};

export function resetFake(size: number): void {
  fake.file = patternBytes(size);
  fake.calls = [];
  fake.failRangeCommand = false;
  fake.failFilePlugin = false;
  fake.shortAnswers = new Map();
  fake.closed = [];
}

const positions = new Map<number, number>();

export const fakeShellModule = {
  SeekMode: { Start: 0, Current: 1, End: 2 },
  invoke: vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    fake.calls.push({ command, args });
    if (command === 'read_file_range_native') {
      if (fake.failRangeCommand) throw new Error('read_file_range_native failed (403): refused');
      const index = fake.calls.filter((call) => call.command === command).length - 1;
      const offset = args.offset as number;
      const length = fake.shortAnswers.get(index) ?? (args.length as number);
      return fake.file.slice(offset, offset + length).buffer;
    }
    if (command === 'read_text_file_native') throw new Error('read_text_file_native failed (400): no such file');
    throw new Error(`unexpected command ${command}`);
  }),
  async open(path: string) {
    fake.calls.push({ command: 'plugin:fs|open', args: { path } });
    if (fake.failFilePlugin) throw new Error('plugin:fs|open failed (403): outside the scope');
    const rid = positions.size + 1;
    positions.set(rid, 0);
    return {
      rid,
      async seek(offset: number) {
        fake.calls.push({ command: 'plugin:fs|seek', args: { rid, offset } });
        positions.set(rid, offset);
        return offset;
      },
      async read(buffer: Uint8Array) {
        fake.calls.push({ command: 'plugin:fs|read', args: { rid, len: buffer.byteLength } });
        const at = positions.get(rid)!;
        const bytes = fake.file.subarray(at, at + buffer.byteLength);
        if (bytes.byteLength === 0) return null;
        buffer.set(bytes);
        positions.set(rid, at + bytes.byteLength);
        return bytes.byteLength;
      },
      async close() {
        fake.closed.push(rid);
      }
    };
  },
  async readTextFile(path: string) {
    fake.calls.push({ command: 'plugin:fs|read_text_file', args: { path } });
    throw new Error('plugin:fs|read_text_file failed (403): refused');
  },
  convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`
};
