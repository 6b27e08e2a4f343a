import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  test: {
    include: ['src/**/*.test.ts', 'player/**/*.test.ts'],
    environment: 'node',
    // The machine is shared by several builds; slow module set-up must not read as a failure.
    testTimeout: 30_000
  }
});
