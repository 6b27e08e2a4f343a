import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { writeSiteFiles } from './deploy/write_site_files.js';
import { subtitleRendererPlugin } from './scripts/subtitle_renderer_files.js';

const webDir = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig(({ command }) => {
  // The website's deployment files go into static/ before SvelteKit lists that folder for the
  // service worker's precache list.
  if (command === 'build' && !process.env.VITEST) writeSiteFiles(webDir, fileURLToPath(new URL('..', import.meta.url)));
  return {
    plugins: [subtitleRendererPlugin(webDir), tailwindcss(), sveltekit()],
    // Tests resolve Svelte's browser build, where `$state` and `$effect` are reactive as on the page;
    // its server build never re-runs an effect, which would hide loops and stale reads.
    resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
    test: {
      include: ['src/**/*.test.ts', 'player/**/*.test.ts'],
      environment: 'node',
      globalSetup: ['player/test_support/media_fixtures_setup.ts'],
      // The machine is shared by several builds; slow module set-up must not read as a failure.
      testTimeout: 30_000
    }
  };
});
