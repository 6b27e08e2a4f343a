// Named events with listener sets; one throwing listener never stops the others.
import { createLogger } from '../log';

const log = createLogger('EventEmitter');

export type Listener = (...args: any[]) => void;

export class EventEmitter {
  private readonly listeners = new Map<string, Set<Listener>>();

  /** Adds a listener; the answer removes it again. */
  on(event: string, listener: Listener): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(listener);
    return () => this.off(event, listener);
  }

  off(event: string, listener: Listener): void {
    this.listeners.get(event)?.delete(listener);
  }

  once(event: string, listener: Listener): () => void {
    const remove = this.on(event, (...args: unknown[]) => {
      remove();
      listener(...args);
    });
    return remove;
  }

  emit(event: string, ...args: unknown[]): void {
    const set = this.listeners.get(event);
    if (!set) return;
    for (const listener of [...set]) {
      try {
        listener(...args);
      } catch (error) {
        log.error(`Error in event listener for ${event}:`, error);
      }
    }
  }

  removeAllListeners(event?: string): void {
    if (event === undefined) this.listeners.clear();
    else this.listeners.delete(event);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }
}
