// Builds the component's page script: one classic script (IIFE) beside the
// engine module in static/vendor/vexi-player/, with the interface font files.
import { copyFileSync, mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const web = fileURLToPath(new URL('..', import.meta.url));
const out = `${web}static/vendor/vexi-player`;
const WEIGHTS = [300, 400, 500, 600, 700];

export default defineConfig({
  root: web,
  publicDir: false,
  build: {
    outDir: out,
    emptyOutDir: false,
    target: 'es2022',
    minify: true,
    lib: {
      entry: `${web}player/element/index.ts`,
      name: 'VexiElementBundle',
      formats: ['iife'],
      fileName: () => 'element.slim.global.js',
    },
  },
  plugins: [{
    name: 'vexi-interface-font',
    writeBundle() {
      mkdirSync(`${out}/fonts`, { recursive: true });
      for (const weight of WEIGHTS) {
        const file = `inter-latin-${weight}-normal.woff2`;
        copyFileSync(`${web}node_modules/@fontsource/inter/files/${file}`, `${out}/fonts/${file}`);
      }
    },
  }],
});
