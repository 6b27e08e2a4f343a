// Pages of the subtitle service's web site that the key tutorial links to.
export const SERVICE_SITE = 'https://www.opensubtitles.com';
export const SIGN_UP_URL = `${SERVICE_SITE}/en/users/sign_up`;
export const API_CONSUMERS_URL = `${SERVICE_SITE}/en/profile/api_consumers`;
