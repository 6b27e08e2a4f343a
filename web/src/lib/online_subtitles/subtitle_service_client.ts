// The subtitle search service's REST interface: search Indonesian subtitles by title and download
// one by its file id. The key goes only in the "Api-Key" header of requests to the service, never
// to a download link, a log line or an error text. Nothing here throws.
import { MAX_SUBTITLE_FILE_BYTES, decodeSubtitleBytes } from '$lib/subtitles/subtitle_bytes';
import { isAllowedServiceUrl, serviceOrigin } from './service_address';

const MAX_RESULTS = 5;
const LANGUAGES = new Set(['id', 'ind']);

export interface OnlineSubtitleResult {
  id: string;
  label: string;
  fileId: number | string;
  language: string;
  downloads: number;
}

export interface SearchOutcome {
  results: OnlineSubtitleResult[];
  /** Why the search failed, for the dialog; null when it answered. */
  error: string | null;
}

export type DownloadOutcome = { text: string } | { error: string };

interface ServiceEntry {
  attributes?: {
    language?: unknown;
    release?: unknown;
    download_count?: unknown;
    files?: { file_id?: unknown }[];
  };
}

/** Error texts name the request and the status, never a header. */
class ServiceError extends Error {}

function resultOf(entry: ServiceEntry): OnlineSubtitleResult {
  const attributes = entry.attributes;
  const fileId = attributes?.files?.[0]?.file_id;
  if (typeof fileId !== 'number' && typeof fileId !== 'string') throw new ServiceError('search result without a file id');
  const language = String(attributes?.language);
  const release = typeof attributes?.release === 'string' && attributes.release !== '' ? attributes.release : 'Default';
  const downloads = typeof attributes?.download_count === 'number' ? attributes.download_count : 0;
  return { id: `os_${fileId}`, label: `[OS] ${language.toUpperCase()} - ${release}`, fileId, language, downloads };
}

/** The first five Indonesian entries of a search answer, in the service's order. */
export function pickIndonesianResults(answer: unknown): OnlineSubtitleResult[] {
  const data = (answer as { data?: unknown } | null)?.data;
  if (!Array.isArray(data)) throw new ServiceError('search answer without a data list');
  return (data as ServiceEntry[])
    .filter((entry) => LANGUAGES.has(entry?.attributes?.language as string))
    .slice(0, MAX_RESULTS)
    .map(resultOf);
}

function requestHeaders(key: string, json: boolean): Record<string, string> {
  const headers: Record<string, string> = { 'Api-Key': key, 'Content-Type': 'application/json' };
  if (json) headers.Accept = 'application/json';
  return headers;
}

/** Searches `title` (sent as given, trimmed). An empty key or title makes no request. */
export async function searchOnlineSubtitles(title: string, rawKey: string): Promise<SearchOutcome> {
  const key = rawKey.trim();
  const query = title.trim();
  if (key === '' || query === '') return { results: [], error: null };
  try {
    const address = `${serviceOrigin()}/api/v1/subtitles?query=${encodeURIComponent(query)}&languages=id,ind`;
    const response = await fetch(address, {
      method: 'GET',
      referrerPolicy: 'no-referrer',
      credentials: 'omit',
      headers: requestHeaders(key, false)
    });
    if (!response.ok) throw new ServiceError(`OpenSubtitles API Error (HTTP ${response.status})`);
    return { results: pickIndonesianResults(await response.json()), error: null };
  } catch (error) {
    console.warn('[Tavelo API] Failed to search online subtitles.', messageOf(error));
    return { results: [], error: messageOf(error) };
  }
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The service's own error text of a failed answer, when it gives one. */
function serviceMessage(answer: unknown, status: number): string {
  const message = (answer as { message?: unknown; errors?: unknown } | null)?.message;
  if (typeof message === 'string' && message.trim() !== '') return message.trim();
  const errors = (answer as { errors?: unknown } | null)?.errors;
  if (Array.isArray(errors) && typeof errors[0] === 'string') return errors[0];
  return `HTTP ${status}`;
}

/**
 * Asks the service for the download link of `fileId` and fetches it (https or loopback only,
 * without the key). Answers the text, or the reason it could not be had.
 */
export async function downloadOnlineSubtitle(fileId: number | string, rawKey: string): Promise<DownloadOutcome> {
  const key = rawKey.trim();
  if (key === '') return { error: 'OpenSubtitles API Key belum diatur.' };
  try {
    const response = await fetch(`${serviceOrigin()}/api/v1/download`, {
      method: 'POST',
      referrerPolicy: 'no-referrer',
      credentials: 'omit',
      headers: requestHeaders(key, true),
      body: JSON.stringify({ file_id: Number(fileId) })
    });
    const answer: unknown = await response.json().catch(() => null);
    const link = (answer as { link?: unknown } | null)?.link;
    if (typeof link !== 'string' || link === '') throw new ServiceError(serviceMessage(answer, response.status));
    if (!isAllowedServiceUrl(link)) throw new ServiceError('download link is not an https address');
    const file = await fetch(link, { method: 'GET', referrerPolicy: 'no-referrer', credentials: 'omit' });
    if (!file.ok) throw new ServiceError(`subtitle file answered HTTP ${file.status}`);
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (bytes.byteLength > MAX_SUBTITLE_FILE_BYTES) throw new ServiceError('subtitle file is too large');
    return { text: decodeSubtitleBytes(bytes) };
  } catch (error) {
    console.warn('[Tavelo API] Failed to download online subtitle data.', messageOf(error));
    return { error: messageOf(error) };
  }
}
