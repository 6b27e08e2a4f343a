// Registry of the blob object URLs the page made, so they can be released later (one at a time
// or all at once by the hard reset).

const trackedUrls = new Set<string>();

/** Makes an object URL for `blob` and remembers it. */
export function trackObjectUrl(blob: Blob): string {
  const url = URL.createObjectURL(blob);
  trackedUrls.add(url);
  return url;
}

/** Releases `url` only when this registry made it; other addresses are left alone. */
export function revokeObjectUrl(url: string | null | undefined): void {
  if (!url || !trackedUrls.has(url)) return;
  trackedUrls.delete(url);
  try {
    URL.revokeObjectURL(url);
  } catch {
    // Already released by the engine: nothing more to do.
  }
}

/** Releases and forgets every remembered URL. */
export function revokeAllObjectUrls(): void {
  for (const url of trackedUrls) {
    try {
      URL.revokeObjectURL(url);
    } catch {
      // Keep releasing the rest.
    }
  }
  trackedUrls.clear();
}
