// Batched local-storage layer: values are queued per key and written out once per idle period,
// each key once with its latest value, as JSON text.
import { runWhenIdle } from '$lib/platform/idle_task';
import { isBrowser } from './environment';

const HISTORY_KEY = 'tl_history';
const HISTORY_RETRY_ENTRIES = 50;
const IDLE_FALLBACK_MS = 250;

/** Encrypts a value before it is queued; answers the stored form (JSON-encodable). */
export type Sealer = (value: unknown) => Promise<unknown>;

export interface PersistenceEnvironment {
  /** The storage to use; may throw when the engine refuses access. */
  storage(): Storage;
  /** Runs `task` once the engine is idle. */
  scheduleIdle(task: () => void): void;
  /** Reports a value that could not be sealed (and is therefore not stored). */
  warn(message: string, error: unknown): void;
}

export interface Persistence {
  /** The decoded stored value, or `fallback` when absent, undecodable or unreadable. */
  get<T>(key: string, fallback: T): T | unknown;
  /** Queues `value` under `key`; encoded at write-out time. */
  set(key: string, value: unknown): void;
  /** Writes every queued value now. */
  flush(): void;
  /** Routes every later `set` of `key` through `seal` (the stored form is the sealed value). */
  registerSealedKey(key: string, seal: Sealer): void;
  /** Empties the queue and refuses every later write (the hard reset must leave storage empty). */
  stopWrites(): void;
}

export function createPersistence(environment: PersistenceEnvironment | null): Persistence {
  const queue = new Map<string, unknown>();
  const sealers = new Map<string, Sealer>();
  const sealGenerations = new Map<string, number>();
  let scheduled = false;
  let stopped = false;

  function writeOut(): void {
    if (!environment) return;
    for (const [key, value] of queue) {
      try {
        environment.storage().setItem(key, JSON.stringify(value));
      } catch {
        if (key === HISTORY_KEY && Array.isArray(value)) {
          try {
            environment.storage().setItem(key, JSON.stringify(value.slice(0, HISTORY_RETRY_ENTRIES)));
          } catch {
            // The newest entries do not fit either: this write is lost, the in-page list stays whole.
          }
        }
      }
    }
    queue.clear();
    scheduled = false;
  }

  function enqueue(key: string, value: unknown): void {
    if (!environment || stopped) return;
    queue.set(key, value);
    if (scheduled) return;
    scheduled = true;
    environment.scheduleIdle(() => {
      if (!stopped) writeOut();
    });
  }

  return {
    get<T>(key: string, fallback: T): T | unknown {
      if (!environment) return fallback;
      try {
        const text = environment.storage().getItem(key);
        if (text === null) return fallback;
        return JSON.parse(text);
      } catch {
        return fallback;
      }
    },

    set(key: string, value: unknown): void {
      if (!environment || stopped) return;
      const seal = sealers.get(key);
      if (!seal) {
        enqueue(key, value);
        return;
      }
      const generation = (sealGenerations.get(key) ?? 0) + 1;
      sealGenerations.set(key, generation);
      seal(value).then(
        (sealed) => {
          // A newer value of the same key may have been sealed first; only the newest is kept.
          if (sealGenerations.get(key) === generation) enqueue(key, sealed);
        },
        (error) => environment.warn(`[Tavelo Player] Could not encrypt ${key}; it is not stored:`, error)
      );
    },

    flush(): void {
      if (!environment || stopped) return;
      writeOut();
    },

    registerSealedKey(key: string, seal: Sealer): void {
      sealers.set(key, seal);
    },

    stopWrites(): void {
      stopped = true;
      queue.clear();
      scheduled = false;
    }
  };
}

function browserEnvironment(): PersistenceEnvironment {
  return {
    storage: () => window.localStorage,
    scheduleIdle: (task) => runWhenIdle(task, IDLE_FALLBACK_MS),
    warn: (message, error) => console.warn(message, error)
  };
}

/** The page's one persistence layer; inert outside a browser. */
export const persistence: Persistence = createPersistence(isBrowser ? browserEnvironment() : null);

if (isBrowser) {
  // Leaving the page (reload, close, navigation) writes every queued value first.
  window.addEventListener('beforeunload', () => persistence.flush());
  window.addEventListener('pagehide', () => persistence.flush());
}
