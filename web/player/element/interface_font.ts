// The element's interface font (Inter, weights 300 to 700) ships beside the
// component's script and is registered with the document once; nothing is
// loaded from a web-font service.
import { createLogger } from '../log';
import { FONT_FAMILY } from './element_styles';

const log = createLogger('VexiElement');
const WEIGHTS = [300, 400, 500, 600, 700];
let registered = false;

/** The folder the component's script was loaded from (captured when the bundle runs). */
let scriptFolder: string | null = null;

export function rememberScriptFolder(): void {
  const current = (globalThis.document?.currentScript as HTMLScriptElement | null | undefined)?.src;
  if (current) scriptFolder = new URL('.', current).href;
}

export function registerInterfaceFont(): void {
  if (registered || typeof FontFace !== 'function' || !globalThis.document?.fonts) return;
  registered = true;
  const folder = scriptFolder ?? new URL('vendor/vexi-player/', document.baseURI).href;
  for (const weight of WEIGHTS) {
    const face = new FontFace(FONT_FAMILY, `url(${new URL(`fonts/inter-latin-${weight}-normal.woff2`, folder).href}) format("woff2")`,
      { weight: String(weight), style: 'normal', display: 'swap' });
    document.fonts.add(face);
    face.load().catch((error) => log.debug(`Interface font ${weight} not loaded`, error));
  }
}
