import { describe, expect, it, vi } from 'vitest';
import { createComponentPrewarm, holdsComponentMedium, type PrewarmEnvironment } from './component_prewarm';

const media = (...names: string[]) => names.map((name) => ({ name }));

function environment(overrides: Partial<PrewarmEnvironment> = {}) {
  const idle: (() => void)[] = [];
  const prepareEngine = vi.fn(async (_url: string) => undefined);
  const env: PrewarmEnvironment = {
    loadScript: vi.fn(async () => undefined),
    namespace: () => ({ prepareEngine }),
    whenIdle: (run) => idle.push(run),
    warn: vi.fn(),
    ...overrides
  };
  const runIdle = async () => {
    idle.splice(0).forEach((run) => run());
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { env, prepareEngine, runIdle, idle };
}

describe('holdsComponentMedium', () => {
  it.each([
    [media('film.mp4', 'song.mp3', 'show.mkv'), false],
    [media('film.mp4', 'old.AVI'), true],
    [media('clip.m2ts'), true],
    [media('avi', 'noextension'), false],
    [[], false]
  ])('%j -> %s', (list, expected) => {
    expect(holdsComponentMedium(list)).toBe(expected);
  });
});

describe('createComponentPrewarm', () => {
  it('prepares the engine once, in an idle moment, after the script loads', async () => {
    const { env, prepareEngine, runIdle, idle } = environment();
    const prewarm = createComponentPrewarm('/vendor/vexi-player/vexi.wasm', env);
    expect(prewarm.consider(media('film.mp4'))).toBe(false);
    expect(prewarm.consider(media('film.mp4', 'old.avi'))).toBe(true);
    expect(prepareEngine).not.toHaveBeenCalled();
    expect(prewarm.consider(media('old.avi', 'other.wmv'))).toBe(false);
    expect(idle).toHaveLength(1);
    await runIdle();
    expect(env.loadScript).toHaveBeenCalledTimes(1);
    expect(prepareEngine).toHaveBeenCalledWith('/vendor/vexi-player/vexi.wasm');
  });

  it('a script that fails to load is only reported, never thrown', async () => {
    const failure = new Error('Failed to load vexi-player script: error');
    const { env, prepareEngine, runIdle } = environment({ loadScript: async () => Promise.reject(failure) });
    createComponentPrewarm('/w.wasm', env).consider(media('a.flv'));
    await runIdle();
    expect(prepareEngine).not.toHaveBeenCalled();
    expect(env.warn).toHaveBeenCalledWith(expect.stringContaining('[Tavelo Player]'), failure);
  });
});
