// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { registerPageServiceWorker, SERVICE_WORKER_TYPE } from './service_workers';

afterEach(() => {
  Reflect.deleteProperty(navigator, 'serviceWorker');
});

describe('the page service worker', () => {
  it('is registered by the start-up and by the boot script with one type, as a module worker', async () => {
    const register = vi.fn(async () => ({ update: async () => undefined }));
    Object.defineProperty(navigator, 'serviceWorker', {
      configurable: true,
      value: { register, addEventListener: vi.fn() }
    });
    await registerPageServiceWorker();
    expect(register).toHaveBeenCalledWith('./service-worker.js', { scope: './', type: 'module' });

    const shell = readFileSync(join(import.meta.dirname, '../../app.html'), 'utf8');
    const bootCalls = [...shell.matchAll(/serviceWorker\.register\(([^;]*)\)/g)].map((m) => m[1]);
    expect(bootCalls).toHaveLength(1);
    expect(bootCalls[0]).toMatch(new RegExp(`type:\\s*'${SERVICE_WORKER_TYPE}'`));
  });
});
