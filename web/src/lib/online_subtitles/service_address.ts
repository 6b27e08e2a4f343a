// Where the subtitle service is reached. The address is a setting (stored as `tl_osEndpoint`, the
// deployment's origin when absent) and must be https or a loopback address; the download links the
// service answers are held to the same rule.
import { subtitleServiceOrigin } from '$lib/startup/deployment_settings';
import { persistence } from '$lib/store/persistence';

export const SERVICE_ADDRESS_KEY = 'tl_osEndpoint';
const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);

/** True for an https address, or an http address of this machine's loopback interface. */
export function isAllowedServiceUrl(address: unknown): boolean {
  if (typeof address !== 'string') return false;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.username !== '' || url.password !== '') return false;
  if (url.protocol === 'https:') return true;
  return url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname);
}

/** The service's origin: the stored setting when it is an allowed address, else the deployment's. */
export function serviceOrigin(): string {
  const stored = persistence.get(SERVICE_ADDRESS_KEY, null);
  if (typeof stored === 'string' && isAllowedServiceUrl(stored)) return new URL(stored).origin;
  return subtitleServiceOrigin;
}
