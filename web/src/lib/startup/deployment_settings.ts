// Addresses that belong to the deployment, not to the page's behaviour.

/** The maker's release page, shown in the download dialog. */
export const releasesPageUrl = 'https://github.com/tavelo-player/tavelo-player/releases';

/** Origin of the subtitle search service's REST interface. */
export const subtitleServiceOrigin = 'https://api.opensubtitles.com';
