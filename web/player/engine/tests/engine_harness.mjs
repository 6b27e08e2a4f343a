// Loads the WebAssembly engine in node (with wasmBinary, as the glue is built for web and worker)
// and drives it like the page does: reads answered asynchronously from a byte buffer, so every
// read really suspends the engine call.
import { copyFileSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

export const wasmDir = resolve(process.env.VEXI_WASM_DIR ?? 'web/static/vendor/vexi-player');
export const fixtureDir = resolve(process.env.VEXI_FIXTURE_DIR ?? 'build/fixtures');
export const fixture = (name) => join(fixtureDir, name);

let factoryPromise;

// The glue is an ES module with a .js name; node needs .mjs to load it as one.
function loadFactory() {
  factoryPromise ??= (async () => {
    const dir = mkdtempSync(join(tmpdir(), 'vexi-'));
    const copy = join(dir, 'vexi.mjs');
    copyFileSync(join(wasmDir, 'vexi.js'), copy);
    return (await import(pathToFileURL(copy).href)).default;
  })();
  return factoryPromise;
}

export const wasmBinary = () => readFileSync(join(wasmDir, 'vexi.wasm'));

export async function createModule() {
  const createVexiModule = await loadFactory();
  const log = [];
  const module = await createVexiModule({
    wasmBinary: wasmBinary(),
    print: (line) => log.push(line),
    printErr: (line) => log.push(line),
  });
  module.testLog = log;
  return module;
}

// One engine context over a byte buffer; the read handler answers on a later macrotask.
// `answerOn`: 'timer' answers each read on a later macrotask, 'microtask' as soon as the engine
// has suspended (what a page answering from its chunk cache comes close to).
export class EngineSession {
  constructor(module, bytes, { answerOn = 'timer' } = {}) {
    this.answerOn = answerOn;
    this.module = module;
    this.bytes = bytes;
    this.reads = [];
    this.probeModes = [];
    this.failWith = null; // when set, reads throw this message
    this.lastError = null;
    this.ctx = module._vexi_create();
    if (!this.ctx) throw new Error('vexi_create failed');
    module.onReadRequest = (offset, size) => this.answer(offset, size);
    module.onProbeMode = (flag) => this.probeModes.push(flag);
    const size = bytes.length;
    module._vexi_set_file_size(this.ctx, size >>> 0, Math.floor(size / 2 ** 32));
    module._vexi_set_log_level(-8);
  }

  answer(offset, size) {
    const pending = this.module.pendingRead;
    const at = Number(offset);
    this.reads.push({ offset: at, size });
    const respond = () => {
      if (this.failWith) {
        this.lastError = this.failWith;
        pending.resolve(-1);
        return;
      }
      const chunk = this.bytes.subarray(at, Math.min(at + size, this.bytes.length));
      this.module.HEAPU8.set(chunk, pending.dest);
      pending.resolve(chunk.length);
    };
    if (this.answerOn === 'microtask') queueMicrotask(respond);
    else setTimeout(respond, 0);
  }

  call(name, ...args) {
    return this.module.vexiCallSuspending(name, [this.ctx, ...args]);
  }

  async open() {
    this.lastError = null;
    const result = await this.call('vexi_open');
    if (result < 0) {
      throw new Error('Failed to open media' + (this.lastError ? ': ' + this.lastError : ''));
    }
    return result;
  }

  text(fn, ...args) {
    const m = this.module;
    const buffer = m._malloc(256);
    fn.call(m, this.ctx, ...args, buffer, 256);
    const value = m.UTF8ToString(buffer);
    m._free(buffer);
    return value;
  }

  streamInfo(index) {
    const m = this.module;
    const ptr = m._malloc(344);
    const ok = m._vexi_get_stream_info(this.ctx, index, ptr);
    const view = new DataView(m.HEAPU8.buffer, ptr, 344);
    const text = (offset, size) => {
      const bytes = m.HEAPU8.subarray(ptr + offset, ptr + offset + size);
      const end = bytes.indexOf(0);
      return Buffer.from(end < 0 ? bytes : bytes.subarray(0, end)).toString('utf8');
    };
    const record = ok !== 0 ? null : {
      index: view.getInt32(0, true), type: view.getInt32(4, true), codecId: view.getInt32(8, true),
      codecName: text(12, 32), width: view.getInt32(44, true), height: view.getInt32(48, true),
      frameRate: view.getFloat64(56, true), channels: view.getInt32(64, true), sampleRate: view.getInt32(68, true),
      duration: view.getFloat64(72, true), bitRate: Number(view.getBigInt64(80, true)),
      extradataSize: view.getInt32(88, true), profile: view.getInt32(92, true), level: view.getInt32(96, true),
      language: text(100, 8), label: text(108, 64), rotation: view.getInt32(172, true),
      colorPrimaries: text(176, 32), colorTransfer: text(208, 32), colorMatrix: text(240, 32),
      pixelFormat: text(272, 32), colorRange: text(304, 32), projection: view.getInt32(336, true),
      isAttachedPic: view.getInt32(340, true),
    };
    m._free(ptr);
    return record;
  }

  // The next packet as the native dump prints it: [stream, key, pts, dts, duration, size, idr, rasl, disposable].
  async readPacket(bufferSize = 10485760) {
    const m = this.module;
    this.packetBuffer ??= m._malloc(bufferSize);
    const record = m._malloc(48);
    const n = await this.call('vexi_read_frame', record, this.packetBuffer, bufferSize);
    const v = new DataView(m.HEAPU8.buffer, record, 48);
    const packet = n > 0 ? [v.getInt32(0, true), v.getInt32(4, true), v.getFloat64(8, true), v.getFloat64(16, true),
      v.getFloat64(24, true), v.getInt32(32, true), v.getInt32(36, true), v.getInt32(40, true), v.getInt32(44, true)] : null;
    m._free(record);
    return { result: n, packet };
  }

  destroy() {
    if (this.packetBuffer) this.module._free(this.packetBuffer);
    this.module._vexi_destroy(this.ctx);
    this.ctx = 0;
  }
}
