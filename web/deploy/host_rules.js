// The static host's header rules, the crawler rules and the site map.
import { siteLastModified, siteOrigin } from './site_settings.js';

/** The page shell's content-security policy, read from its markup so both stay one policy. */
export function contentSecurityPolicy(appHtml) {
  const match = /http-equiv="Content-Security-Policy"\s+content="([^"]+)"/.exec(appHtml);
  if (!match) throw new Error('src/app.html: no Content-Security-Policy meta element found');
  return match[1];
}

export function headersFile(policy) {
  return [
    '/*',
    '  Cross-Origin-Opener-Policy: same-origin',
    '  Cross-Origin-Embedder-Policy: credentialless',
    '  Cross-Origin-Resource-Policy: cross-origin',
    '  X-Content-Type-Options: nosniff',
    '  X-Frame-Options: SAMEORIGIN',
    '  Referrer-Policy: strict-origin-when-cross-origin',
    '  Permissions-Policy: camera=(), microphone=(), geolocation=(), payment=(), usb=()',
    `  Content-Security-Policy: ${policy}`,
    '',
    '/_app/immutable/*',
    '  Cache-Control: public, max-age=31536000, immutable',
    '',
    '/assets/*',
    '  Cache-Control: public, max-age=86400, stale-while-revalidate=604800',
    '',
    '/service-worker.js',
    '  Cache-Control: no-cache, no-store, must-revalidate',
    ''
  ].join('\n');
}

const CRAWLERS = ['*', 'Googlebot', 'Googlebot-Image', 'Bingbot', 'Twitterbot', 'facebookexternalhit'];

export function robotsTxt() {
  const groups = CRAWLERS.map((agent) => `User-agent: ${agent}\nAllow: /\n`);
  return [`# Tavelo Player Robots.txt`, `# ${siteOrigin}/`, '', ...groups, `Sitemap: ${siteOrigin}/sitemap.xml`, ''].join('\n');
}

export function sitemapXml() {
  return `<?xml version="1.0" encoding="UTF-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9" xmlns:image="http://www.google.com/schemas/sitemap-image/1.1">
  <url>
    <loc>${siteOrigin}/</loc>
    <lastmod>${siteLastModified}</lastmod>
    <changefreq>daily</changefreq>
    <priority>1.0</priority>
    <image:image>
      <image:loc>${siteOrigin}/assets/logo/web-app-manifest-512x512.png</image:loc>
      <image:title>Tavelo Player - Pemutar Video &amp; Audio Offline</image:title>
      <image:caption>Logo resmi aplikasi pemutar video offline Tavelo Player</image:caption>
    </image:image>
  </url>
  <url>
    <loc>${siteOrigin}/download/tavelo-player.exe</loc>
    <lastmod>${siteLastModified}</lastmod>
    <changefreq>weekly</changefreq>
    <priority>0.8</priority>
  </url>
</urlset>
`;
}

/** Parses `_headers` text into [pattern, headers] rules (used by tests and the local site server). */
export function parseHeadersFile(text) {
  const rules = [];
  for (const line of text.split('\n')) {
    if (line.trim() === '') continue;
    if (!line.startsWith(' ')) rules.push({ pattern: line.trim(), headers: {} });
    else {
      const at = line.indexOf(':');
      rules.at(-1).headers[line.slice(0, at).trim()] = line.slice(at + 1).trim();
    }
  }
  return rules;
}

/** The headers the rules give a path ("/*" and "/dir/*" patterns, or exact paths). */
export function headersForPath(rules, pathname) {
  const headers = {};
  for (const { pattern, headers: set } of rules) {
    const matches = pattern.endsWith('*') ? pathname.startsWith(pattern.slice(0, -1)) : pathname === pattern;
    if (matches) Object.assign(headers, set);
  }
  return headers;
}
