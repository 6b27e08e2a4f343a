// The engine runs one suspending call at a time (a packet read, a seek, a
// subtitle prefetch): this queue puts them one after another, marks the one in
// flight so nothing repositions the engine under it, and drops a call whose work
// was superseded while it waited.

/** An engine call dropped before it started because newer work superseded it. */
export class SupersededCall extends Error {
  constructor() {
    super('Engine call superseded before it started');
  }
}

export class EngineCallQueue {
  /** The call in flight, or null. */
  private running: Promise<unknown> | null = null;
  private started = 0;

  /** `closed` says the owner is gone: nothing starts after that. */
  constructor(private readonly closed: () => boolean) {}

  get inFlight(): boolean {
    return this.running !== null;
  }

  /** Calls started so far: an unchanged count means the engine has not moved meanwhile. */
  get callsStarted(): number {
    return this.started;
  }

  /**
   * Runs `call` once the call in flight has settled; rejects with `SupersededCall`, without
   * running it, when `stillWanted` says its work was superseded meanwhile.
   */
  async run<T>(call: () => Promise<T>, stillWanted: () => boolean = () => true): Promise<T> {
    while (this.running) await this.running.then(() => undefined, () => undefined);
    if (!stillWanted() || this.closed()) throw new SupersededCall();
    this.started++;
    const running = call();
    this.running = running;
    try {
      return await running;
    } finally {
      if (this.running === running) this.running = null;
    }
  }

  /** Waits up to `timeoutMs` for the call in flight; false when it still runs. */
  async waitForIdle(timeoutMs: number): Promise<boolean> {
    const pending = this.running;
    if (!pending) return true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    await Promise.race([pending.then(() => {}, () => {}), new Promise<void>((resolve) => { timer = setTimeout(resolve, timeoutMs); })]);
    if (timer !== null) clearTimeout(timer);
    return this.running === null;
  }
}
