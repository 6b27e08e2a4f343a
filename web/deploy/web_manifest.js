// The two web manifests: the installed page's (/site.webmanifest, also served as /manifest.json)
// and the icon folder's own (/assets/logo/site.webmanifest).

const MANIFEST_ICON_192 = { src: 'assets/logo/web-app-manifest-192x192.png', sizes: '192x192', type: 'image/png' };
const MANIFEST_ICON_512 = { src: 'assets/logo/web-app-manifest-512x512.png', sizes: '512x512', type: 'image/png' };

export const FILE_HANDLER_TYPES = [
  ['video/mp4', ['.mp4', '.m4v']],
  ['video/x-matroska', ['.mkv']],
  ['video/webm', ['.webm']],
  ['video/quicktime', ['.mov']],
  ['video/x-msvideo', ['.avi']],
  ['video/x-ms-wmv', ['.wmv']],
  ['video/x-flv', ['.flv']],
  ['video/mp2t', ['.ts']],
  ['audio/mpeg', ['.mp3']],
  ['audio/flac', ['.flac']],
  ['audio/wav', ['.wav']],
  ['audio/aac', ['.aac']],
  ['audio/mp4', ['.m4a']],
  ['audio/ogg', ['.opus', '.ogg']],
  ['text/vtt', ['.vtt']],
  ['application/x-subrip', ['.srt']],
  ['text/x-ssa', ['.ass', '.ssa']]
];

const VARIANTS = {
  site: {
    name: 'Tavelo Player - Offline Video Player',
    short_name: 'Tavelo Player',
    description:
      'Pemutar video offline dan musik modern untuk Web dan PC Desktop dengan akselerasi grafis RTX VSR, dukungan MKV, MP4, FLAC tanpa upload.',
    orientationFirst: false
  },
  logo: {
    name: 'Tavelo | Video Player',
    short_name: 'Tavelo',
    description:
      'High-performance offline media player with RTX Video Super Resolution (VSR) support and local file playback.',
    orientationFirst: true
  }
};

/** @param {'site' | 'logo'} variant */
export function webManifest(variant) {
  const { name, short_name, description, orientationFirst } = VARIANTS[variant];
  const colours = { background_color: '#0f111a', theme_color: '#0f111a' };
  const orientation = { orientation: 'any' };
  return {
    id: 'tavelo-media-player',
    name,
    short_name,
    description,
    start_url: './',
    scope: './',
    display: 'standalone',
    display_override: ['window-controls-overlay', 'minimal-ui', 'standalone'],
    ...(orientationFirst ? { ...orientation, ...colours } : { ...colours, ...orientation }),
    categories: ['utilities', 'entertainment', 'video', 'multimedia'],
    icons: [
      { ...MANIFEST_ICON_192, purpose: 'any' },
      { ...MANIFEST_ICON_512, purpose: 'any' },
      { ...MANIFEST_ICON_512, purpose: 'maskable' },
      { src: 'assets/logo/logo.png', sizes: '742x742', type: 'image/png', purpose: 'any' },
      { src: 'assets/logo/apple-touch-icon.png', sizes: '180x180', type: 'image/png' }
    ],
    file_handlers: [
      {
        action: './',
        name: 'Tavelo Media Files',
        icons: [MANIFEST_ICON_192, MANIFEST_ICON_512],
        accept: Object.fromEntries(FILE_HANDLER_TYPES)
      }
    ],
    launch_handler: { client_mode: 'focus-existing' }
  };
}
