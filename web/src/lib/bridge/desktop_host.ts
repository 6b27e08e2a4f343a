import { isBrowser } from '$lib/store/environment';

const SHELL_SCHEME = 'tavelo:';
const SHELL_HOST = 'tavelo.localhost';
const SHELL_USER_AGENT_MARK = 'TaveloPlayer';

/** True when the page runs inside our desktop shell rather than as the website. */
export function isDesktopHost(): boolean {
  if (!isBrowser) return false;
  try {
    if (window.__TAVELO_SHELL__) return true;
    const { protocol, hostname } = window.location;
    if (protocol === SHELL_SCHEME) return true;
    if (hostname === SHELL_HOST || hostname.endsWith(`.${SHELL_HOST}`)) return true;
    return typeof navigator !== 'undefined' && navigator.userAgent.includes(SHELL_USER_AGENT_MARK);
  } catch {
    return false;
  }
}
