// What the element's error screen says for an error, and what an error leads
// to: a silent switch to software decoding, another engine, or the screen.
// The first matching row wins; patterns ignore letter case unless marked exact.

export interface ErrorText {
  title: string;
  message: string;
}

interface Row {
  test: (message: string) => boolean;
  title: string;
  /** The screen's message; a function for rows that depend on the error. */
  message: string | ((message: string) => string);
}

const any = (...words: string[]) => (m: string) => words.some((w) => m.toLowerCase().includes(w.toLowerCase()));
const exact = (...words: string[]) => (m: string) => words.some((w) => m.includes(w));
const either = (...tests: Array<(m: string) => boolean>) => (m: string) => tests.some((t) => t(m));
const re = (pattern: RegExp) => (m: string) => pattern.test(m);

const PROTECTED = any("protected and can't be played", 'licence', 'license', 'key system', 'drm', 'widevine', 'playready', 'fairplay');
const BAD_SCHEME = re(/unsupported (url )?scheme|url scheme .* (is )?not supported|scheme must be/i);
const FILE_HANDLE = either(any('file handle', 'revoked'), exact('FileSource read timeout'));
const MEMORY_FAULT = exact('out of bounds memory access', 'memory access out of bounds', 'RuntimeError', 'Aborted()');
const TIMED_OUT = either(re(/timeout at \d/i), any('read timeout', 'timed out'));

const PROTECTED_MESSAGE = 'This video is protected and needs a licence to play here.';
const BAD_LINK = { title: 'Invalid Link', message: "This link doesn't look right. Check the address and try again." };
const CANT_READ = { title: "Can't Read This", message: 'The browser no longer has access to it. Choose it again to keep watching.' };
const TOO_LONG = { title: 'Taking Too Long', message: 'This is taking too long to load. Check your connection, then try again.' };
const NO_RANGES = { title: "Can't Play This", message: "This is hosted in a way the player can't stream from. Try a different source." };

const INIT_ROWS: Row[] = [
  { test: PROTECTED, title: 'Protected Video', message: PROTECTED_MESSAGE },
  { test: either(BAD_SCHEME, any('invalid url', "failed to construct 'url'")), ...BAD_LINK },
  { test: FILE_HANDLE, ...CANT_READ },
  { test: either(exact('Load failed'), any('cors', 'access-control-allow-origin')), title: "Can't Load This", message: "Couldn't load it from where it's hosted. Check your connection, then try again." },
  { test: exact('fetch'), title: "Can't Load This", message: "Couldn't load it. Check your connection, then try again." },
  { test: either(re(/HTTP\D{0,3}(401|403)/), any('Access denied', 'Authentication required')), title: 'Access Expired', message: 'The link to it is no longer valid.' },
  { test: either(re(/HTTP\D{0,3}(404|410)/), any('Video not found')), title: 'Not Found', message: "It isn't at that address any more." },
  { test: re(/HTTP\D{0,3}5\d\d/), title: 'Server Problem', message: 'The server hosting it stopped responding. Try again in a moment.' },
  { test: exact('does not support range requests'), ...NO_RANGES },
  { test: MEMORY_FAULT, title: 'Playback Error', message: 'This was too heavy to open the usual way. Try software decoding — it handles more.' },
  { test: TIMED_OUT, ...TOO_LONG },
  { test: any('corrupt', 'unsupported format'), title: "Can't Play This", message: "The player can't read it. It may be damaged, or in a format that isn't supported." },
  { test: any('not found'), title: 'Not Found', message: 'This is no longer available at that link.' },
  { test: exact('decode'), title: 'Playback Error', message: "This couldn't be decoded. It may use a format this browser can't play." },
  { test: either(re(/\(HTTP \d/i), any('was denied', 'could not be found', 'video server')), title: "Can't Play This", message: (m) => m },
];

function httpPlaybackMessage(message: string): string {
  const code = Number(/HTTP\D{0,3}(\d{3})/.exec(message)?.[1] ?? 0);
  if (code === 404) return 'This is no longer available.';
  if (code === 401 || code === 403) return "You don't have permission to open this.";
  if (code >= 500 && code < 600) return "The server isn't responding. Try again in a bit.";
  return "Couldn't load it. Check your connection, then try again.";
}

const PLAYBACK_ROWS: Row[] = [
  { test: PROTECTED, title: 'Protected Video', message: PROTECTED_MESSAGE },
  // A file the demuxer cannot read at all (found once playback started): the file, not the decoder.
  { test: exact('The file is corrupt'), title: "Can't Play This", message: "The player can't read it. It may be damaged, or in a format that isn't supported." },
  { test: BAD_SCHEME, ...BAD_LINK },
  { test: re(/HTTP\D{0,3}\d{3}/), title: "Can't Play This", message: httpPlaybackMessage },
  { test: FILE_HANDLE, ...CANT_READ },
  { test: TIMED_OUT, ...TOO_LONG },
  { test: exact('Stream failed after'), title: 'Connection Lost', message: 'The connection dropped while playing. Check your network, then try again.' },
  { test: exact('the decoder produced no frames'), title: 'Playback Error', message: 'The decoder stopped producing frames for this quality. Try software decoding — it handles more.' },
  { test: exact('Playback stalled'), title: 'Playback Stopped', message: 'The video stopped loading. Check your connection, then try again.' },
  { test: either(any('cors'), exact('Failed to fetch video resource')), title: "Can't Load This", message: "Couldn't load it. Check your connection, then try again." },
  { test: exact('does not support range requests'), ...NO_RANGES },
  { test: MEMORY_FAULT, title: 'Playback Error', message: 'This was too heavy to decode the usual way. Try software decoding — it handles more.' },
];

function pick(rows: Row[], message: string, fallback: ErrorText): ErrorText {
  for (const row of rows) {
    if (row.test(message)) return { title: row.title, message: typeof row.message === 'function' ? row.message(message) : row.message };
  }
  return fallback;
}

/** The screen's text for an error of opening a medium. */
export function initialisationErrorText(message: string): ErrorText {
  return pick(INIT_ROWS, message, { title: "Can't Play This", message: 'Something went wrong while loading this.' });
}

/** The screen's text for an error during playback. */
export function playbackErrorText(message: string): ErrorText {
  return pick(PLAYBACK_ROWS, message, { title: 'Playback Error', message: 'Something went wrong during playback.' });
}

/** The error record's code: 4 with the screen already up, 2 for network-like messages, else 3. */
export function mediaErrorCode(message: string, screenUp: boolean): number {
  if (screenUp) return 4;
  return /HTTP\s*\d{3}|network|fetch|cors/i.test(message) ? 2 : 3;
}

function isNetworkLike(text: ErrorText): boolean {
  return text.title === 'Network Error' || /http [45]|stream unavailable|network error|hls error|failed to fetch/i.test(text.message);
}

/** A decoder refusing or failing the stream, as opposed to the file or the network. */
export function isDecoderError(text: ErrorText, rawMessage: string): boolean {
  const decoderTitle = ['Format Unsupported', 'Codec Unsupported', 'Playback Error'].includes(text.title);
  const decoderWords = /decoder|codec/i.test(rawMessage) || /decoder|codec/i.test(text.message);
  return (decoderTitle || decoderWords) && !isNetworkLike(text) && !/http [45]|stream unavailable|network error|hls error|failed to fetch/i.test(rawMessage);
}

export type ErrorOutcome = 'software-fallback' | 'error-screen';

export interface OutcomeInput {
  decoderError: boolean;
  /** Software decoding is already forced for this source. */
  forcedSoftware: boolean;
  /** The `sw` attribute reads "auto". */
  swAuto: boolean;
  /** Software decoding was accepted earlier on this element (lasts across sources). */
  acceptedBefore: boolean;
}

/** Step 3 of the decision: a decoder error may fall back to software silently. */
export function decideOutcome(input: OutcomeInput): ErrorOutcome {
  if (input.decoderError && !input.forcedSoftware && (input.swAuto || input.acceptedBefore)) return 'software-fallback';
  return 'error-screen';
}
