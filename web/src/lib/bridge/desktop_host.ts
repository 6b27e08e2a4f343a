import { isBrowser } from '$lib/store/environment';

const SHELL_SCHEME = 'tavelo:';
const SHELL_HOST = 'tavelo.localhost';
const SHELL_USER_AGENT_MARK = 'TaveloPlayer';

export interface PageSurroundings {
  hasShellGlobal: boolean;
  protocol: string;
  hostname: string;
  userAgent: string;
}

/** Whether a page with these surroundings runs in our shell (a plain "localhost" does not count). */
export function runsInShell({ hasShellGlobal, protocol, hostname, userAgent }: PageSurroundings): boolean {
  return (
    hasShellGlobal ||
    protocol === SHELL_SCHEME ||
    hostname === SHELL_HOST ||
    hostname.endsWith(`.${SHELL_HOST}`) ||
    userAgent.includes(SHELL_USER_AGENT_MARK)
  );
}

/** True when the page runs inside our desktop shell rather than as the website. */
export function isDesktopHost(): boolean {
  if (!isBrowser) return false;
  try {
    return runsInShell({
      hasShellGlobal: Boolean(window.__TAVELO_SHELL__),
      protocol: window.location.protocol,
      hostname: window.location.hostname,
      userAgent: typeof navigator === 'undefined' ? '' : navigator.userAgent
    });
  } catch {
    return false;
  }
}
