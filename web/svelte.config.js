import adapter from '@sveltejs/adapter-static';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  kit: {
    adapter: adapter({ fallback: '404.html' }),
    version: { name: '3.1.1', pollInterval: 60_000 },
    // The page registers its worker itself (outside the desktop host only).
    serviceWorker: { register: false }
    // The desktop download (/download/tavelo-player.exe) is published beside the site, not built
    // here: its link is marked rel="external", so the prerender crawler does not follow it.
  }
};

export default config;
