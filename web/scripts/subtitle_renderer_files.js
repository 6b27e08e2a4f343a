// Publishes the libass subtitle renderer with the page: the script, worker and worker wasm of the
// `libass-wasm` package, and its fallback font (DejaVu Sans from Debian, compressed to WOFF2), in
// static/vendor/subtitles-octopus/. Nothing of it is fetched from another origin at run time.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { isOutdated } from './file_freshness.js';

const PACKAGE_FILES = ['subtitles-octopus.js', 'subtitles-octopus-worker.js', 'subtitles-octopus-worker.wasm', 'COPYRIGHT'];
const FALLBACK_FONT_TTF = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const FONT_NAME = 'default.woff2';

/** Makes the fallback font from the Debian TTF with woff2_compress (packages fonts-dejavu-core, woff2). */
function writeFallbackFont(target) {
  if (!existsSync(FALLBACK_FONT_TTF)) {
    throw new Error(`subtitle renderer: ${FALLBACK_FONT_TTF} is missing (Debian package fonts-dejavu-core)`);
  }
  const work = mkdtempSync(join(tmpdir(), 'tavelo-font-'));
  try {
    const ttf = join(work, 'default.ttf');
    copyFileSync(FALLBACK_FONT_TTF, ttf);
    try {
      execFileSync('woff2_compress', [ttf], { stdio: 'pipe' });
    } catch (error) {
      throw new Error(`subtitle renderer: woff2_compress failed (Debian package woff2): ${error.message}`);
    }
    copyFileSync(join(work, 'default.woff2'), target);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

/** Copies what is missing or older into `<webDir>/static/vendor/subtitles-octopus/`. */
export function publishSubtitleRenderer(webDir) {
  const require = createRequire(join(webDir, 'package.json'));
  const packageDir = join(dirname(require.resolve('libass-wasm/package.json')), 'dist', 'js');
  const outDir = join(webDir, 'static', 'vendor', 'subtitles-octopus');
  mkdirSync(outDir, { recursive: true });
  for (const name of PACKAGE_FILES) {
    const source = join(packageDir, name);
    const target = join(outDir, name);
    if (isOutdated(target, source)) copyFileSync(source, target);
  }
  const font = join(outDir, FONT_NAME);
  if (!existsSync(font)) writeFallbackFont(font);
}

/** Vite plugin: publishes the renderer before the build or the dev server starts. */
export function subtitleRendererPlugin(webDir) {
  return {
    name: 'tavelo-subtitle-renderer',
    buildStart() {
      publishSubtitleRenderer(webDir);
    }
  };
}
