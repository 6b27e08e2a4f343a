// Deployment settings of the website: its address and domain (used by the crawler rules, the site
// map and the static host's CNAME record). TAVELO_SITE_ORIGIN overrides the address at build time.
export const siteOrigin = process.env.TAVELO_SITE_ORIGIN ?? 'https://tavelo.nuvexa.dev';
export const siteDomain = new URL(siteOrigin).host;
export const siteLastModified = '2026-10-31';
