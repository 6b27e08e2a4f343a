// Time and turns for the controller: the monotonic clock, animation frames,
// task yields and page visibility. Browsers get the platform's; node (the
// simulator) gets timers, so fake timers drive a whole playback.
export interface Scheduler {
  now(): number;
  requestFrame(callback: () => void): number;
  cancelFrame(id: number): void;
  /** One task turn: lets input and other work run inside a long burst. */
  yieldTask(): Promise<void>;
  isHidden(): boolean;
}

const FRAME_MS = 16;

/** Resolves on the next task (a message-channel round trip: not clamped like timers). */
export function yieldOverMessageChannel(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(0);
  });
}

export const platformScheduler: Scheduler = {
  now: () => performance.now(),
  requestFrame(callback) {
    if (typeof requestAnimationFrame === 'function') return requestAnimationFrame(() => callback());
    return setTimeout(callback, FRAME_MS) as unknown as number;
  },
  cancelFrame(id) {
    if (typeof cancelAnimationFrame === 'function') cancelAnimationFrame(id);
    else clearTimeout(id as unknown as ReturnType<typeof setTimeout>);
  },
  yieldTask() {
    if (typeof document !== 'undefined' && typeof MessageChannel === 'function') return yieldOverMessageChannel();
    return new Promise((resolve) => setTimeout(resolve, 0));
  },
  isHidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
};
