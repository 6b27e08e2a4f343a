// Runs a task in an idle moment of the page: through `requestIdleCallback` where the browser has
// it (at the latest after `timeoutMs` when given), else after a fixed delay (WebKitGTK has none).
export function runWhenIdle(task: () => void, fallbackDelayMs: number, timeoutMs?: number): void {
  if (typeof window.requestIdleCallback === 'function') {
    window.requestIdleCallback(() => task(), timeoutMs === undefined ? undefined : { timeout: timeoutMs });
  } else window.setTimeout(task, fallbackDelayMs);
}
