// Warms the engine instance up before the first medium arrives. The web engine compiles the
// module's functions lazily, on their first call, so the first open of a page also paid for
// compiling the demuxer, the parsers and the decoders its probe opens (in Chromium 120-170 ms of a
// 200-480 ms first open of a 1080p MP4; later opens 20-80 ms). Opening, reading and seeking a
// tiny built-in MP4 (one 16 x 16 H.264 picture and three AAC frames) takes those calls while the
// page is still handing over its source.
import { createLogger } from '../log';
import type { VexiModule } from './vexi_module';
import { WasmBindings } from './wasm_bindings';

const log = createLogger('Bindings');

// 1,640 bytes: ffmpeg's testsrc2 at 16 x 16 (libx264, SEI units removed) and silence (AAC, 48 kHz
// stereo), faststart, bit-exact, without metadata and with the compressor name blanked.
const WARM_UP_MP4 =
  'AAAAIGZ0eXBpc29tAAACAGlzb21pc28yYXZjMW1wNDEAAAUxbW9vdgAAAGxtdmhkAAAAAAAAAAAAAAAAAAAD6AAAACIAAQAA' +
  'AQAAAAAAAAAAAAAAAAEAAAAAAAAAAAAAAAAAAAABAAAAAAAAAAAAAAAAAABAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' +
  'AAAAAwAAAjd0cmFrAAAAXHRraGQAAAADAAAAAAAAAAAAAAABAAAAAAAAACIAAAAAAAAAAAAAAAAAAAAAAAEAAAAAAAAAAAAA' +
  'AAAAAAABAAAAAAAAAAAAAAAAAABAAAAAABAAAAAQAAAAAAAkZWR0cwAAABxlbHN0AAAAAAAAAAEAAAAiAAAAAAABAAAAAAGv' +
  'bWRpYQAAACBtZGhkAAAAAAAAAAAAAAAAAAA8AAAAAgBVxAAAAAAALWhkbHIAAAAAAAAAAHZpZGUAAAAAAAAAAAAAAABWaWRl' +
  'b0hhbmRsZXIAAAABWm1pbmYAAAAUdm1oZAAAAAEAAAAAAAAAAAAAACRkaW5mAAAAHGRyZWYAAAAAAAAAAQAAAAx1cmwgAAAA' +
  'AQAAARpzdGJsAAAAtnN0c2QAAAAAAAAAAQAAAKZhdmMxAAAAAAAAAAEAAAAAAAAAAAAAAAAAAAAAABAAEABIAAAASAAAAAAA' +
  'AAABAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAGP//AAAALGF2Y0MBQsAK/+EAFWdCwAraewEQAAADABAAAAMD' +
  'wPEiagEABGjOD8gAAAAQcGFzcAAAAAEAAAABAAAAFGJ0cnQAAAAAAADlsAAA5bAAAAAYc3R0cwAAAAAAAAABAAAAAQAAAgAA' +
  'AAAcc3RzYwAAAAAAAAABAAAAAQAAAAEAAAABAAAAFHN0c3oAAAAAAAAA9QAAAAEAAAAUc3RjbwAAAAAAAAABAAAFZwAAAkl0' +
  'cmFrAAAAXHRraGQAAAADAAAAAAAAAAAAAAACAAAAAAAAAB4AAAAAAAAAAAAAAAEBAAAAAAEAAAAAAAAAAAAAAAAAAAABAAAA' +
  'AAAAAAAAAAAAAABAAAAAAAAAAAAAAAAAAAAkZWR0cwAAABxlbHN0AAAAAAAAAAEAAAAeAAAEAAABAAAAAAHBbWRpYQAAACBt' +
  'ZGhkAAAAAAAAAAAAAAAAAAC7gAAACaBVxAAAAAAALWhkbHIAAAAAAAAAAHNvdW4AAAAAAAAAAAAAAABTb3VuZEhhbmRsZXIA' +
  'AAABbG1pbmYAAAAQc21oZAAAAAAAAAAAAAAAJGRpbmYAAAAcZHJlZgAAAAAAAAABAAAADHVybCAAAAABAAABMHN0YmwAAAB+' +
  'c3RzZAAAAAAAAAABAAAAbm1wNGEAAAAAAAAAAQAAAAAAAAAAAAIAEAAAAAC7gAAAAAAANmVzZHMAAAAAA4CAgCUAAgAEgICA' +
  'F0AVAAAAAAB9AAAACvUFgICABRGQVuUABoCAgAECAAAAFGJ0cnQAAAAAAAB9AAAACvUAAAAgc3R0cwAAAAAAAAACAAAAAgAA' +
  'BAAAAAABAAABoAAAAChzdHNjAAAAAAAAAAIAAAABAAAAAQAAAAEAAAACAAAAAgAAAAEAAAAUc3RzegAAAAAAAAAGAAAAAwAA' +
  'ABhzdGNvAAAAAAAAAAIAAAVhAAAGXAAAABpzZ3BkAQAAAHJvbGwAAAACAAAAAf//AAAAHHNiZ3AAAAAAcm9sbAAAAAEAAAAD' +
  'AAAAAQAAAD11ZHRhAAAANW1ldGEAAAAAAAAAIWhkbHIAAAAAAAAAAG1kaXJhcHBsAAAAAAAAAAAAAAAACGlsc3QAAAAIZnJl' +
  'ZQAAAQ9tZGF0IRAEYIwcAAAA8WWIhDoMYADhiW4y2YBA7VWV7gEv/gBWmwZjG2oQECGRAQIwAHIy8KaogzCUBKL/8OgjIDtA' +
  'GwoGLm2rQzJgpyiTtJWFoP/2CCUcnmFY/havf4cBARinC+ODqcsd6vDgICMAqA0FYvraCpW/76iIGyBQpBdER9XqcJcKL4h0' +
  'l6vSAAF1DEEKwkBaN++WwDQVzUW8HSx/3wYAEAAQGkMMAAQAQIAZAA3YyjRKlF8McVI0BMxaKBXE+wZI24gB2U391oAKCxx0' +
  'CrVp7uADMArmhJlmhHINcJPEJ0sjR/aE7kTWFAhF0Of/YAOUmLR8FwjQ//QhEARgjBwhEARgjBw=';

function warmUpBytes(): Uint8Array {
  return Uint8Array.from(atob(WARM_UP_MP4), (c) => c.charCodeAt(0));
}

/** Opens, reads through and seeks the built-in medium on `module` in a context of its own; its packet count. */
export async function warmUpEngine(module: VexiModule): Promise<number> {
  const bytes = warmUpBytes();
  const bindings = new WasmBindings(module);
  if (!bindings.create()) throw new Error('no engine context for the warm-up');
  try {
    bindings.setDataSource({ getSize: () => bytes.length, read: (offset, length) => bytes.subarray(offset, offset + length) });
    await bindings.open();
    let packets = 0;
    while (await bindings.readFrameWith(() => 0)) packets++;
    await bindings.seek(0);
    log.debug(`Engine warmed up (${packets} packets)`);
    return packets;
  } finally {
    bindings.destroy();
  }
}
