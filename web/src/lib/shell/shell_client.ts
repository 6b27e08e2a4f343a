// The page's one client of the desktop shell: command calls over the shell's page channel (or
// ipc:// where the channel is missing), asset URLs, the dialog, file-system and opener plug-ins
// and resource close. Nothing else in the page talks to the host, so tests replace this module
// (or the globals and the ipc answers it reads).

/** The frozen global the shell's user script defines before any page script runs. */
export interface ShellGlobal {
  name: string;
  version: string;
  ipc: string;
  asset: string;
}

/** What the page channel answers: the status, the content type and the body (bytes or text). */
export interface ChannelAnswer {
  status: number;
  type: string;
  body: ArrayBuffer | string;
}

/** The shell's page channel, defined by its web-process extension in the top frame of our pages. */
export interface ShellChannel {
  invoke(command: string, argsJson: string): Promise<ChannelAnswer>;
}

declare global {
  interface Window {
    __TAVELO_SHELL__?: ShellGlobal;
    __TAVELO_CHANNEL__?: ShellChannel;
  }
}

const DEFAULT_IPC_BASE = 'ipc://localhost/';
const DEFAULT_ASSET_BASE = 'asset://localhost/';

/** A command the host refused or failed; `status` is the HTTP status of the answer (0: no answer). */
export class ShellCommandError extends Error {
  constructor(
    readonly command: string,
    readonly status: number,
    readonly detail: string
  ) {
    super(`${command} failed${status ? ` (${status})` : ''}: ${detail}`);
    this.name = 'ShellCommandError';
  }
}

export function shellGlobal(): ShellGlobal | null {
  if (typeof window === 'undefined') return null;
  const value = window.__TAVELO_SHELL__;
  return value && typeof value === 'object' ? value : null;
}

function baseUrl(field: 'ipc' | 'asset', fallback: string): string {
  const value = shellGlobal()?.[field];
  return typeof value === 'string' && value !== '' ? value : fallback;
}

/**
 * Calls a native command or a plug-in command (`plugin:<plug-in>|<command>`). A JSON answer
 * arrives as its value, a raw answer as an ArrayBuffer.
 */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const channel = typeof window === 'undefined' ? undefined : window.__TAVELO_CHANNEL__;
  if (channel && typeof channel.invoke === 'function') return invokeOverChannel<T>(channel, command, args);
  let response: Response;
  try {
    response = await fetch(baseUrl('ipc', DEFAULT_IPC_BASE) + encodeURIComponent(command), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args)
    });
  } catch (error) {
    throw new ShellCommandError(command, 0, error instanceof Error ? error.message : String(error));
  }
  if (!response.ok) throw new ShellCommandError(command, response.status, await response.text().catch(() => ''));
  const contentType = response.headers.get('Content-Type') ?? '';
  if (contentType.startsWith('application/json')) return (await response.json()) as T;
  return (await response.arrayBuffer()) as T;
}

async function invokeOverChannel<T>(channel: ShellChannel, command: string, args: Record<string, unknown>): Promise<T> {
  let answer: ChannelAnswer;
  try {
    answer = await channel.invoke(command, JSON.stringify(args));
  } catch (error) {
    throw new ShellCommandError(command, 0, error instanceof Error ? error.message : String(error));
  }
  const { status, type, body } = answer;
  if (status < 200 || status > 299) throw new ShellCommandError(command, status, typeof body === 'string' ? body : '');
  if (type.startsWith('application/json')) return JSON.parse(body as string) as T;
  return (typeof body === 'string' ? new TextEncoder().encode(body).buffer : body) as T;
}

/** The asset-protocol URL of a local path (served with byte-range support). */
export function convertFileSrc(path: string): string {
  return baseUrl('asset', DEFAULT_ASSET_BASE) + encodeURIComponent(path);
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  /** An existing folder the chooser opens in. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The native open dialog: a path, a list of paths, or null when cancelled. */
export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { options });
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtime: number | null;
  atime: number | null;
  birthtime: number | null;
}

export function readDir(path: string): Promise<DirEntry[]> {
  return invoke('plugin:fs|read_dir', { path });
}

/** A folder entry with the size and times `stat` of its path answers (null where that fails). */
export interface DirEntryWithStatus extends DirEntry {
  size: number | null;
  mtime: number | null;
  atime: number | null;
  birthtime: number | null;
}

/**
 * `readDir` and a `stat` of every entry, for each folder of `paths` (at most 64) in one call: per folder, in
 * order, its entries or the error a call for that folder alone would throw.
 */
export async function readDirsWithStatus(paths: string[]): Promise<Array<DirEntryWithStatus[] | ShellCommandError>> {
  const command = 'plugin:fs|read_dirs_with_status';
  const answers = await invoke<unknown>(command, { paths });
  if (!Array.isArray(answers) || answers.length !== paths.length) {
    throw new ShellCommandError(command, 0, 'the answer does not hold one listing per folder');
  }
  return answers.map((answer: { entries?: unknown; status?: unknown; error?: unknown } | null) => {
    if (Array.isArray(answer?.entries)) return answer.entries as DirEntryWithStatus[];
    const status = typeof answer?.status === 'number' ? answer.status : 0;
    return new ShellCommandError(command, status, typeof answer?.error === 'string' ? answer.error : 'no listing');
  });
}

export function stat(path: string): Promise<FileInfo> {
  return invoke('plugin:fs|stat', { path });
}

/** The whole file decoded as UTF-8 (invalid sequences replaced). */
export async function readTextFile(path: string): Promise<string> {
  const bytes = await invoke<ArrayBuffer>('plugin:fs|read_text_file', { path });
  return new TextDecoder().decode(bytes);
}

export function remove(path: string, options: { recursive?: boolean } = {}): Promise<null> {
  return invoke('plugin:fs|remove', { path, options });
}

export const SeekMode = { Start: 0, Current: 1, End: 2 } as const;

/** An open file of the file-system plug-in, read through its resource id. */
export class FileHandle {
  constructor(readonly rid: number) {}

  seek(offset: number, whence: number = SeekMode.Start): Promise<number> {
    return invoke('plugin:fs|seek', { rid: this.rid, offset, whence });
  }

  /** Reads into `buffer`; answers the count, or null at the end of the file. */
  async read(buffer: Uint8Array): Promise<number | null> {
    const answer = await invoke<ArrayBuffer>('plugin:fs|read', { rid: this.rid, len: buffer.byteLength });
    const bytes = new Uint8Array(answer);
    if (bytes.byteLength === 0) return null;
    const count = Math.min(bytes.byteLength, buffer.byteLength);
    buffer.set(bytes.subarray(0, count));
    return count;
  }

  close(): Promise<void> {
    return closeResource(this.rid);
  }
}

/** Opens `path` for reading. */
export async function open(path: string): Promise<FileHandle> {
  const rid = await invoke<number>('plugin:fs|open', { path, options: { read: true } });
  if (typeof rid !== 'number') throw new ShellCommandError('plugin:fs|open', 200, 'the answer is no resource id');
  return new FileHandle(rid);
}

export async function closeResource(rid: number): Promise<void> {
  await invoke('plugin:resources|close', { rid });
}
