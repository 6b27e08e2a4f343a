// Draws the website's icons and preview image from the application icon with Debian's ffmpeg.
// Outputs are rebuilt only when missing or older than the source drawing.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { isOutdated } from '../scripts/file_freshness.js';

const SQUARE_PNGS = [
  ['assets/logo/apple-touch-icon.png', 180],
  ['assets/logo/favicon-16x16.png', 16],
  ['assets/logo/favicon-32x32.png', 32],
  ['assets/logo/favicon-96x96.png', 96],
  ['assets/logo/logo.png', 742],
  ['assets/logo/web-app-manifest-192x192.png', 192],
  ['assets/logo/web-app-manifest-512x512.png', 512]
];

function ffmpeg(args) {
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'inherit'] });
}

export function writeSiteIcons(staticDir, sourceIcon, svgIcon) {
  const out = (path) => {
    const full = join(staticDir, path);
    mkdirSync(dirname(full), { recursive: true });
    return full;
  };
  for (const [path, size] of SQUARE_PNGS) {
    const target = out(path);
    if (isOutdated(target, sourceIcon)) ffmpeg(['-i', sourceIcon, '-vf', `scale=${size}:${size}:flags=lanczos,format=rgba`, target]);
  }
  const webp = out('assets/logo/logo.webp');
  if (isOutdated(webp, sourceIcon)) ffmpeg(['-i', sourceIcon, '-vf', 'scale=256:256:flags=lanczos', '-c:v', 'libwebp', '-lossless', '1', webp]);
  for (const path of ['assets/logo/favicon.ico', 'favicon.ico']) {
    const target = out(path);
    if (isOutdated(target, sourceIcon)) ffmpeg(['-i', sourceIcon, '-vf', 'scale=48:48:flags=lanczos,format=rgba', '-c:v', 'png', '-f', 'ico', target]);
  }
  const preview = out('assets/img/preview-bg.webp');
  if (isOutdated(preview, sourceIcon)) {
    ffmpeg([
      '-f', 'lavfi', '-i', 'gradients=s=1200x630:c0=0x090a0f:c1=0x1d2b8f:x0=0:y0=0:x1=1200:y1=630:n=2',
      '-frames:v', '1', '-c:v', 'libwebp', '-quality', '80', preview
    ]);
  }
  const svg = out('assets/logo/favicon.svg');
  if (isOutdated(svg, svgIcon)) copyFileSync(svgIcon, svg);
}
