import adapter from '@sveltejs/adapter-static';

// The desktop download the shell documents link to is not built here; the prerender crawler
// reports it instead of failing.
const PUBLISHED_ELSEWHERE = [/^\/download\//];

/** @type {import('@sveltejs/kit').Config} */
const config = {
  kit: {
    adapter: adapter({ fallback: '404.html' }),
    version: { name: '3.1.1', pollInterval: 60_000 },
    // The page registers its worker itself (outside the desktop host only).
    serviceWorker: { register: false },
    prerender: {
      handleHttpError: ({ path, referrer, message }) => {
        if (PUBLISHED_ELSEWHERE.some((pattern) => pattern.test(path))) {
          console.warn(`[prerender] not published yet: ${path} (linked from ${referrer})`);
          return;
        }
        throw new Error(message);
      }
    }
  }
};

export default config;
