// Every answer the worker hands out carries the cross-origin isolation headers, so the page is
// isolated also on a static host that cannot set headers.

export const ISOLATION_HEADERS: Record<string, string> = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'credentialless',
  'Cross-Origin-Resource-Policy': 'cross-origin'
};

export function rewrapWithIsolation(response: Response): Response {
  if (
    response.status === 0 ||
    response.type === 'opaque' ||
    !response.body ||
    response.headers.get('Cross-Origin-Opener-Policy') === 'same-origin'
  ) {
    return response;
  }
  const headers = new Headers(response.headers);
  for (const [name, value] of Object.entries(ISOLATION_HEADERS)) headers.set(name, value);
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}
