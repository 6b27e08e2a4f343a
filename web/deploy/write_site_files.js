// Writes the website's deployment files into the page's static folder before the page build
// lists it, so the service worker's precache list is made from the files the site really has.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { contentSecurityPolicy, headersFile, robotsTxt, sitemapXml } from './host_rules.js';
import { siteDomain } from './site_settings.js';
import { writeSiteIcons } from './site_icons.js';
import { webManifest } from './web_manifest.js';

/** The generated files, relative to the static folder (the .gitignore lists the same). */
export function siteFileContents(appHtml) {
  const site = `${JSON.stringify(webManifest('site'), null, 2)}\n`;
  return {
    'site.webmanifest': site,
    'manifest.json': site,
    'assets/logo/site.webmanifest': `${JSON.stringify(webManifest('logo'), null, 2)}\n`,
    _headers: headersFile(contentSecurityPolicy(appHtml)),
    'robots.txt': robotsTxt(),
    'sitemap.xml': sitemapXml(),
    '.nojekyll': '# Served as is: folders starting with an underscore (_app) are part of the site.\n',
    CNAME: `${siteDomain}\n`
  };
}

export function writeSiteFiles(webDir, repoDir) {
  const staticDir = join(webDir, 'static');
  const appHtml = readFileSync(join(webDir, 'src', 'app.html'), 'utf8');
  for (const [path, text] of Object.entries(siteFileContents(appHtml))) {
    const target = join(staticDir, path);
    mkdirSync(dirname(target), { recursive: true });
    writeFileSync(target, text);
  }
  writeSiteIcons(staticDir, join(repoDir, 'app', 'icons', 'icon.png'), join(webDir, 'deploy', 'favicon.svg'));
}
