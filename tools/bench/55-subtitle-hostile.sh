#!/usr/bin/env bash
# Hostile subtitle texts through the page's converter, each at n and 4n: unclosed override braces
# and angle brackets, long runs of blanks, many positioned signs at one time. Prints the time of
# each size and their ratio: about 4 for a linear step, about 16 for a quadratic one.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
web="$root/web"
# shellcheck source=common/bundle_page_modules.sh
source "$root/tools/bench/common/bundle_page_modules.sh"
command -v node >/dev/null || { echo "[bench hostile subtitles] node is missing"; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/tavelo-hostile-subs.XXXXXX")"
trap 'rm -rf "$work"' EXIT

bundle_page_modules "$work" subs.mjs <<TS
export { convertSubtitleToVtt } from '$web/src/lib/subtitles/convert_subtitle.ts';
TS

node --input-type=module -e "
  const { convertSubtitleToVtt } = await import(process.argv[1] + '/dist/subs.mjs');
  const ass = (events) => '[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n' + events.join('\n');
  const dialogue = (text) => 'Dialogue: 0,0:00:01.00,0:00:05.00,Default,,0,0,0,,' + text;
  const srt = (line) => '1\n00:00:01,000 --> 00:00:02,000\n' + line;
  const cases = [
    ['ASS line of unclosed { (characters)', (n) => [ass([dialogue('{'.repeat(n))]), 'ass']],
    ['ASS line of blanks (characters)', (n) => [ass([dialogue('a' + ' '.repeat(n) + 'b')]), 'ass']],
    ['SRT line of unclosed { (characters)', (n) => [srt('x' + '{'.repeat(n)), 'srt']],
    ['SRT line of unclosed < (characters)', (n) => [srt('x' + '<'.repeat(n)), 'srt']],
    ['SRT line of blanks (characters)', (n) => [srt('a' + ' '.repeat(n) + 'b'), 'srt']],
    ['ASS signs at one time, 20 px apart (events)', (n) => [ass(Array.from({ length: n }, (_, i) => dialogue('{\\\\pos(10,' + i * 20 + ')}Sign' + i))), 'ass']],
    ['ASS fragments of one sign (events)', (n) => [ass(Array.from({ length: n }, (_, i) => dialogue('{\\\\pos(' + i + ',10)}f' + i))), 'ass']]
  ];
  const time = (text, ext) => {
    let best = Infinity;
    for (let run = 0; run < 5; run++) {
      const t0 = performance.now();
      convertSubtitleToVtt(text, ext);
      best = Math.min(best, performance.now() - t0);
    }
    return best;
  };
  const n = 40_000;
  for (const [name, make] of cases) {
    const small = time(...make(n / 4));
    const large = time(...make(n));
    console.log('[bench hostile subtitles] ' + name + ': ' + (n / 4) + ' ' + small.toFixed(1) + ' ms, ' + n + ' ' +
      large.toFixed(1) + ' ms, ratio ' + (large / Math.max(small, 0.05)).toFixed(1) + ' (4 = linear, 16 = quadratic)');
  }
" "$work"
