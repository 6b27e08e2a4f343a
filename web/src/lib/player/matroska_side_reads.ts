// Byte access of the Matroska side-data readers during a load. Chapters (first 10 MiB) and fonts
// (first 25 MiB) both read the head of the file, so one read of the head serves both. The
// embedded-subtitle walk reads the whole file; its reads wait until the engine has its first
// frame, so that it never competes with the first frame for the bridge and the window thread.
import { ATTACHMENT_HEAD_BYTES } from '$lib/matroska/ebml_ids';
import type { RangeReadable } from '$lib/matroska/matroska_file';

type Slice = { arrayBuffer(): Promise<ArrayBuffer> };

/** A view of `file` whose slices inside the first `headBytes` come from one shared read. */
export function withSharedHead(file: RangeReadable, headBytes = ATTACHMENT_HEAD_BYTES): RangeReadable {
  const headEnd = Math.min(file.size, headBytes);
  let head: Promise<ArrayBuffer> | null = null;
  return {
    size: file.size,
    slice(start: number, end: number): Slice {
      if (start < 0 || end > headEnd || start > end) return file.slice(start, end);
      return {
        async arrayBuffer() {
          head ??= file.slice(0, headEnd).arrayBuffer();
          return (await head).slice(start, end);
        }
      };
    }
  };
}

/** A view of `file` whose reads start only once `gate` has settled. */
export function afterGate(file: RangeReadable, gate: Promise<unknown>): RangeReadable {
  return {
    size: file.size,
    slice(start: number, end: number): Slice {
      return {
        async arrayBuffer() {
          await gate.catch(() => undefined);
          return file.slice(start, end).arrayBuffer();
        }
      };
    }
  };
}

/** A promise with its resolver, opened once. */
export function createGate(): { promise: Promise<void>; open(): void } {
  let open: () => void = () => undefined;
  const promise = new Promise<void>((resolve) => {
    open = resolve;
  });
  return { promise, open };
}
