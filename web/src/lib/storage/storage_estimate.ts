import { isBrowser } from '$lib/store/environment';

export interface StorageEstimate {
  usage: number;
  quota: number;
}

/** The engine's storage estimate in bytes; {0, 0} outside a browser, without the facility or on failure. */
export async function getStorageEstimate(): Promise<StorageEstimate> {
  if (!isBrowser || typeof navigator === 'undefined' || typeof navigator.storage?.estimate !== 'function') {
    return { usage: 0, quota: 0 };
  }
  try {
    const estimate = await navigator.storage.estimate();
    return { usage: finiteOrZero(estimate.usage), quota: finiteOrZero(estimate.quota) };
  } catch {
    return { usage: 0, quota: 0 };
  }
}

function finiteOrZero(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}
