// How library paths are compared: exact text for replacement and the hidden list, the
// normalised form for folder membership.
import { isDesktopHost } from '$lib/bridge/desktop_host';
import { detectPlatform } from '$lib/platform/detect_platform';

// A drive letter alone ("C:") or a path on it ("C:/...").
const DRIVE_ROOT = /^[A-Za-z]:(?:\/|$)/;

/**
 * Whether native paths compare without case: Windows file systems ignore case, the POSIX ones
 * the Linux host runs on do not, so there "/media/Show" and "/media/show" stay two folders.
 */
export function nativePathsIgnoreCase(): boolean {
  return isDesktopHost() && detectPlatform() === 'windows';
}

/**
 * The comparable form of a path: trimmed, "\" as "/", runs of "/" as one, lower-cased for
 * drive-letter paths and for native paths where the system ignores case.
 */
export function normalizeLibraryPath(path: string, ignoreCase = nativePathsIgnoreCase()): string {
  if (typeof path !== 'string') return '';
  const slashed = path.trim().replace(/\\/g, '/').replace(/\/{2,}/g, '/');
  return ignoreCase || DRIVE_ROOT.test(slashed) ? slashed.toLowerCase() : slashed;
}

/** True when `path` is `folder` itself or lies below it; an empty folder contains nothing. */
export function isPathInside(path: string, folder: string, ignoreCase = nativePathsIgnoreCase()): boolean {
  const target = normalizeLibraryPath(path, ignoreCase);
  const root = normalizeLibraryPath(folder, ignoreCase).replace(/\/+$/, '');
  if (target === '' || root === '') return false;
  return target === root || target.startsWith(`${root}/`);
}

/** The non-empty segments of a path split at "/" and "\". */
export function pathSegments(path: string): string[] {
  return typeof path === 'string' ? path.split(/[\\/]/).filter((segment) => segment !== '') : [];
}

/** The first non-empty segment, or "". */
export function firstSegment(path: string): string {
  return pathSegments(path)[0] ?? '';
}

/** The last non-empty segment, or the whole path when it has none. */
export function lastSegment(path: string): string {
  const segments = pathSegments(path);
  return segments.length > 0 ? segments[segments.length - 1] : path;
}

/** Whether a path carries the marks of a native path (a drive colon or a backslash). */
export function hasNativeMarks(path: string): boolean {
  return typeof path === 'string' && (path.includes(':') || path.includes('\\'));
}

/** The folder part of a path split at "/" or "\\" ("/a/b.mkv" -> "/a"), or undefined for a bare name. */
export function parentFolder(path: string): string | undefined {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  if (cut < 0) return undefined;
  return cut === 0 ? path.slice(0, 1) : path.slice(0, cut);
}
