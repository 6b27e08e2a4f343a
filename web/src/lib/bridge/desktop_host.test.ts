import { describe, expect, it } from 'vitest';
import { isDesktopHost, runsInShell } from './desktop_host';

const website = { hasShellGlobal: false, protocol: 'https:', hostname: 'localhost', userAgent: 'Mozilla/5.0 Chrome/156' };

describe('runsInShell', () => {
  it.each([
    ['the website on localhost', {}, false],
    ['the shell global', { hasShellGlobal: true }, true],
    ['the shell scheme', { protocol: 'tavelo:' }, true],
    ['the shell host name', { hostname: 'tavelo.localhost' }, true],
    ['a sub-domain of it', { hostname: 'app.tavelo.localhost' }, true],
    ['a look-alike host name', { hostname: 'nottavelo.localhost' }, false],
    ['the user-agent mark', { userAgent: 'Mozilla/5.0 AppleWebKit TaveloPlayer/3.1.1' }, true]
  ])('%s', (_label, change, expected) => {
    expect(runsInShell({ ...website, ...change })).toBe(expected);
  });

  it('is false outside a browser', () => {
    expect(isDesktopHost()).toBe(false);
  });
});
