// The component bench's cases and the media each needs, so one case can be run alone
// (COMPONENT_CASES) and only its media made. Run as a script it prints the files the chosen cases
// need, one a line.
import { argv } from 'node:process';
import { fileURLToPath } from 'node:url';

const SOFTWARE = [['h264', 'play720.mp4'], ['vp9', 'play720_vp9.webm'], ['av1', 'play720_av1.mkv']];

/** Case name -> the file it plays. */
export const CASE_FILES = {
  start: 'start.mp4',
  seek: 'big.mp4',
  1080: 'play1080.mp4',
  '1080-video': 'play1080.mp4',
  // The ~2 GB MKV without a subtitle track, and with an SRT track left off, made active at the start,
  // and active with a subtitle delay.
  'mkv-plain': 'big.mkv',
  'mkv-subs-off': 'big_subs.mkv',
  'mkv-subs-on': 'big_subs.mkv',
  'mkv-subs-delayed': 'big_subs.mkv',
  ...Object.fromEntries(SOFTWARE.flatMap(([codec, file]) =>
    ['single', 'threads', 'video'].map((part) => [`${codec}-${part}`, file]))),
};

/**
 * True when `name` is chosen: no choice means every case; a token that names a case selects that case
 * alone, any other the cases it begins ("h264" the three H.264 ones).
 */
export function caseSelected(chosen, name) {
  const tokens = chosen.split(',').map((token) => token.trim()).filter(Boolean);
  return tokens.length === 0
    || tokens.some((token) => name === token || (!(token in CASE_FILES) && name.startsWith(`${token}-`)));
}

if (argv[1] === fileURLToPath(import.meta.url)) {
  const chosen = process.env.COMPONENT_CASES ?? '';
  const unknown = chosen.split(',').map((t) => t.trim()).filter((t) => t && !Object.keys(CASE_FILES).some((n) => caseSelected(t, n)));
  if (unknown.length) {
    console.error(`[bench component] unknown case(s): ${unknown.join(', ')}; cases: ${Object.keys(CASE_FILES).join(', ')}`);
    process.exit(2);
  }
  const files = new Set(Object.entries(CASE_FILES).filter(([name]) => caseSelected(chosen, name)).map(([, file]) => file));
  console.log([...files].join('\n'));
}
