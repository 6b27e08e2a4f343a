// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { checkAppVersion } from './check_app_version';

const deleted: string[] = [];
const posted: unknown[] = [];

beforeEach(() => {
  localStorage.clear();
  deleted.length = 0;
  posted.length = 0;
  vi.stubGlobal('caches', {
    keys: async () => ['tavelo-static-3.1.0', 'tavelo-runtime'],
    delete: async (name: string) => (deleted.push(name), true)
  });
  Object.defineProperty(navigator, 'serviceWorker', {
    configurable: true,
    value: { controller: { postMessage: (message: unknown) => posted.push(message) } }
  });
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
});

describe('checkAppVersion', () => {
  it('first start: stores the version and purges nothing', async () => {
    expect(await checkAppVersion()).toEqual({ isNewVersion: false, previousVersion: null, currentVersion: '3.1.1' });
    expect(localStorage.getItem('tl_app_version')).toBe('3.1.1');
    expect(deleted).toEqual([]);
  });

  it('the same version: nothing changes', async () => {
    localStorage.setItem('tl_app_version', '3.1.1');
    expect(await checkAppVersion()).toEqual({ isNewVersion: false, previousVersion: '3.1.1', currentVersion: '3.1.1' });
    expect(deleted).toEqual([]);
  });

  it('an upgrade purges every cache, tells the worker and stores the new mark', async () => {
    localStorage.setItem('tl_app_version', '3.0.9');
    expect(await checkAppVersion()).toEqual({ isNewVersion: true, previousVersion: '3.0.9', currentVersion: '3.1.1' });
    expect(deleted).toEqual(['tavelo-static-3.1.0', 'tavelo-runtime']);
    expect(posted).toEqual([{ type: 'PURGE_ALL_CACHES' }]);
    expect(localStorage.getItem('tl_app_version')).toBe('3.1.1');
  });
});
