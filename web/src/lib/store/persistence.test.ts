import { describe, expect, it, vi } from 'vitest';
import { createPersistence, type PersistenceEnvironment } from './persistence';

/** A storage that refuses values longer than `quota` characters, like a full local storage. */
function fakeStorage(quota = Infinity) {
  const items = new Map<string, string>();
  const writes: string[] = [];
  const storage = {
    getItem: (key: string) => items.get(key) ?? null,
    setItem(key: string, value: string) {
      if (value.length > quota) throw new DOMException('quota', 'QuotaExceededError');
      writes.push(key);
      items.set(key, value);
    }
  } as unknown as Storage;
  return { items, writes, storage };
}

function setup(quota = Infinity) {
  const store = fakeStorage(quota);
  const idle: Array<() => void> = [];
  const environment: PersistenceEnvironment = {
    storage: () => store.storage,
    scheduleIdle: (task) => idle.push(task),
    warn: vi.fn()
  };
  const runIdle = () => idle.splice(0).forEach((task) => task());
  return { ...store, idle, runIdle, environment, persistence: createPersistence(environment) };
}

describe('persistence.get', () => {
  it.each([
    ['absent key', undefined, 'fallback'],
    ['stored JSON null', 'null', null],
    ['undecodable text', '{not json', 'fallback'],
    ['stored list', '[1,2]', [1, 2]]
  ])('%s', (_label, stored, expected) => {
    const { items, persistence } = setup();
    if (stored !== undefined) items.set('tl_x', stored);
    expect(persistence.get('tl_x', 'fallback')).toEqual(expected);
  });

  it('answers the fallback when storage cannot be read, and outside a browser', () => {
    const failing = createPersistence({
      storage: () => {
        throw new Error('denied');
      },
      scheduleIdle: () => undefined,
      warn: () => undefined
    });
    expect(failing.get('tl_x', 7)).toBe(7);
    const inert = createPersistence(null);
    inert.set('tl_x', 1);
    inert.flush();
    expect(inert.get('tl_x', 3)).toBe(3);
  });
});

describe('persistence write-out', () => {
  it('queues per key, schedules one write-out and writes each key once in first-queued order', () => {
    const { items, writes, idle, runIdle, persistence } = setup();
    items.set('tl_spd', '1');
    persistence.set('tl_spd', 1.5);
    persistence.set('tl_loop', true);
    persistence.set('tl_spd', 1.75);
    expect(idle).toHaveLength(1);
    expect(persistence.get('tl_spd', 0)).toBe(1); // queued, not yet written
    runIdle();
    expect(writes).toEqual(['tl_spd', 'tl_loop']);
    expect(items.get('tl_spd')).toBe('1.75');
    persistence.set('tl_spd', 2);
    expect(idle).toHaveLength(1); // a new write-out after the last one ended
  });

  it('encodes the value at write-out time, not when it was queued', () => {
    const { items, runIdle, persistence } = setup();
    const list = [1];
    persistence.set('tl_deleted', list);
    list.push(2);
    runIdle();
    expect(items.get('tl_deleted')).toBe('[1,2]');
  });

  it('flush writes at once; the scheduled write-out then finds nothing to do', () => {
    const { items, writes, runIdle, persistence } = setup();
    persistence.set('tl_loop', true);
    persistence.flush();
    expect(items.get('tl_loop')).toBe('true');
    runIdle();
    expect(writes).toEqual(['tl_loop']);
  });

  it('stores the newest 50 history entries when the whole list does not fit, and keeps going', () => {
    const entry = (i: number) => ({ fileKey: `k${i}`, path: `p${i}`, position: i });
    const fits50 = JSON.stringify(Array.from({ length: 50 }, (_, i) => entry(i))).length;
    const { items, runIdle, persistence } = setup(fits50);
    const history = Array.from({ length: 120 }, (_, i) => entry(i));
    persistence.set('tl_history', history);
    persistence.set('tl_loop', true);
    runIdle();
    expect(JSON.parse(items.get('tl_history')!)).toEqual(history.slice(0, 50));
    expect(items.get('tl_loop')).toBe('true');
    expect(history).toHaveLength(120);
  });

  it('stores a history list that fits whole, and drops other keys that do not fit', () => {
    const { items, runIdle, persistence } = setup(40);
    persistence.set('tl_history', [{ a: 1 }]);
    persistence.set('tl_cachedSubs', ['x'.repeat(100)]);
    runIdle();
    expect(items.get('tl_history')).toBe('[{"a":1}]');
    expect(items.has('tl_cachedSubs')).toBe(false);
  });

  it('after stopWrites nothing queued or later set is ever written', () => {
    const { items, runIdle, persistence } = setup();
    persistence.set('tl_spd', 1.5);
    persistence.stopWrites();
    persistence.set('tl_loop', true);
    persistence.flush();
    runIdle();
    expect(items.size).toBe(0);
  });
});

describe('sealed keys', () => {
  it('stores the sealed form, and only the newest of overlapping seals', async () => {
    const { items, runIdle, persistence } = setup();
    const releases: Array<() => void> = [];
    persistence.registerSealedKey('tl_osKey', (value) => new Promise((resolve) => releases.push(() => resolve({ sealed: value }))));
    persistence.set('tl_osKey', 'old');
    persistence.set('tl_osKey', 'new');
    releases[1]();
    releases[0]();
    await Promise.resolve();
    await Promise.resolve();
    runIdle();
    expect(items.get('tl_osKey')).toBe('{"sealed":"new"}');
  });

  it('stores nothing and warns when sealing fails', async () => {
    const { items, runIdle, persistence, environment } = setup();
    persistence.registerSealedKey('tl_osKey', () => Promise.reject(new Error('no crypto')));
    persistence.set('tl_osKey', 'secret');
    await new Promise((resolve) => setTimeout(resolve, 0));
    runIdle();
    expect(items.has('tl_osKey')).toBe(false);
    expect(environment.warn).toHaveBeenCalled();
  });
});
