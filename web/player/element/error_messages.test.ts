import { describe, expect, it } from 'vitest';
import { decideOutcome, initialisationErrorText, isDecoderError, mediaErrorCode, playbackErrorText } from './error_messages';
import { stuckPlaybackMessage } from './stuck_watchdog';

describe('error screen texts', () => {
  it.each([
    ['Failed to open media: the file handle was revoked', "Can't Read This", 'The browser no longer has access to it. Choose it again to keep watching.'],
    ['FileSource read timeout (8000ms) at offset=0 length=2097152 — file handle likely revoked by browser; user must re-pick the file', "Can't Read This", 'The browser no longer has access to it. Choose it again to keep watching.'],
    ['RuntimeError: memory access out of bounds', 'Playback Error', 'This was too heavy to open the usual way. Try software decoding — it handles more.'],
    ['Failed to open media: Invalid data found when processing input (corrupt header)', "Can't Play This", "The player can't read it. It may be damaged, or in a format that isn't supported."],
    ['Failed to open media: unsupported format', "Can't Play This", "The player can't read it. It may be damaged, or in a format that isn't supported."],
    ['Video decoder error: decode failed', 'Playback Error', "This couldn't be decoded. It may use a format this browser can't play."],
    ['Failed to fetch', "Can't Load This", "Couldn't load it. Check your connection, then try again."],
    ['Request timed out', 'Taking Too Long', 'This is taking too long to load. Check your connection, then try again.'],
    ['Something odd', "Can't Play This", 'Something went wrong while loading this.'],
    // A read failure that is not a time-out or revocation keeps its own words out of the advice rows.
    ['FileSource read failed at offset=0 length=2097152: Gagal membaca file a.mkv: Input/output error', "Can't Play This", 'Something went wrong while loading this.'],
  ])('opening: %s', (message, title, text) => {
    expect(initialisationErrorText(message)).toEqual({ title, message: text });
  });

  it.each([
    ['Playback stalled: no data arrived after repeated retries', 'Playback Stopped', 'The video stopped loading. Check your connection, then try again.'],
    ['Playback stalled: the decoder produced no frames for this rendition', 'Playback Error', 'The decoder stopped producing frames for this quality. Try software decoding — it handles more.'],
    ['FileSource read timeout (8000ms) at offset=4194304 length=2097152', "Can't Read This", 'The browser no longer has access to it. Choose it again to keep watching.'],
    ['HTTP 404', "Can't Play This", 'This is no longer available.'],
    ['Playback error: corrupt data stream', 'Playback Error', 'Something went wrong during playback.'],
    ['The file is corrupt: nothing of it can be read (Read frame failed: error -1094995529)', "Can't Play This",
      "The player can't read it. It may be damaged, or in a format that isn't supported."],
  ])('playing: %s', (message, title, text) => {
    expect(playbackErrorText(message)).toEqual({ title, message: text });
  });

  // The watchdog's give-up text: only a network source is told to check the connection.
  it.each([
    [true, 'Playback Stopped', 'The video stopped loading. Check your connection, then try again.'],
    [false, 'Playback Error', 'Something went wrong during playback.'],
  ])('a source that stops advancing (network %s)', (networkSource, title, text) => {
    expect(playbackErrorText(stuckPlaybackMessage(true, networkSource))).toEqual({ title, message: text });
  });

  it.each([
    ['a network-like message', 'Failed to fetch', false, 2],
    ['any other message', 'Video decoder error', false, 3],
    ['any message with the screen already up', 'Failed to fetch', true, 4],
  ])('error code for %s', (_name, message, screenUp, code) => {
    expect(mediaErrorCode(message, screenUp)).toBe(code);
  });
});

describe('what an error leads to', () => {
  it.each([
    ['a decoder error with sw="auto"', 'Video decoder error: EncodingError', true, false, false, 'software-fallback'],
    ['a decoder error accepted earlier on the element', 'Video decoder error: EncodingError', false, false, true, 'software-fallback'],
    ['a decoder error without sw="auto" and no earlier acceptance', 'Video decoder error: EncodingError', false, false, false, 'error-screen'],
    ['a decoder error with software already forced', 'Video decoder error: EncodingError', true, true, true, 'error-screen'],
    ['a damaged file', 'Failed to open media: corrupt header', true, false, true, 'error-screen'],
    ['a revoked file', 'FileSource read timeout (8000ms) at offset=0', true, false, true, 'error-screen'],
    ['a file the demuxer cannot read, found while playing', 'The file is corrupt: nothing of it can be read (x)', true, false, true, 'error-screen'],
    ['a file of which nothing decodes, found at its end', 'The file is corrupt: nothing of it could be decoded (h264, ac3)', true, false, true, 'error-screen'],
  ])('%s', (_name, message, swAuto, forcedSoftware, acceptedBefore, outcome) => {
    const text = /^(Video|The file)/.test(message) ? playbackErrorText(message) : initialisationErrorText(message);
    expect(decideOutcome({ decoderError: isDecoderError(text, message), forcedSoftware, swAuto, acceptedBefore })).toBe(outcome);
  });
});
