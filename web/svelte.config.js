import adapter from '@sveltejs/adapter-static';

// Files the shell documents link to that other parts of the build publish (icons, manifests,
// the desktop download). Until they exist the prerender crawler reports them instead of failing.
const PUBLISHED_ELSEWHERE = [/^\/assets\//, /^\/manifest\.json$/, /^\/download\//];

/** @type {import('@sveltejs/kit').Config} */
const config = {
  kit: {
    adapter: adapter({ fallback: '404.html' }),
    version: { name: '3.1.1' },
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
