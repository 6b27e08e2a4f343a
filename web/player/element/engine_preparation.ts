// What the first start of a page needs before its source arrives: the engine module from `wasmUrl`
// loaded and warmed up, and the browser's video decoding set up. The element starts it when it
// connects; a page that knows a medium for the component is coming starts it before it makes the
// element. Once per page; a failure is logged and the first start does that work itself. Answers
// whether the browser's decoder gave the warm-up picture.
import { warmUpBrowserDecoder } from '../video/decoder_warmup';
import { warmUpEngine } from '../wasm/engine_warmup';
import { setWasmUrl, warmSharedModule } from '../wasm/loader';

export async function prepareEngine(wasmUrl: string): Promise<boolean> {
  setWasmUrl(wasmUrl);
  const engine = typeof WebAssembly === 'object' ? warmSharedModule(warmUpEngine) : Promise.resolve();
  const [, decoded] = await Promise.all([engine, warmUpBrowserDecoder()]);
  return decoded;
}
