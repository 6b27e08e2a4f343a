#!/usr/bin/env bash
# Media library benchmarks:
#  1. a generated tree of 20,000 files in 2,000 folders added through the sidebar, in the real
#     host under Xvfb (fs plug-in; the GTK chooser driven with xdotool) and on the website in
#     Chromium (origin-private folder): files per second, the time to the first rows shown and the
#     longest block of the page, beside a plain recursive walk of the same tree in node (ratio
#     scan/walk); the host's and the browser's own listing alone; the host's focus rescans;
#  2. series grouping of 5,000 and 20,000 distinct titles and of 20,000 titles in 1,000 series.
# Needs the page build (web/build) and, for the host figures, the native build.
# `--desktop` runs only the desktop part; `--desktop-add` only its node walk, channel walk (16
# folders a call) and add, for a short locked run.
set -euo pipefail
part="${1:-all}"
case "$part" in
  all | --desktop | --desktop-add) ;;
  *) echo "usage: $0 [--desktop | --desktop-add]" >&2; exit 2 ;;
esac
root="$(cd "$(dirname "$0")/../.." && pwd)"
web="$root/web"
# shellcheck source=common/bundle_page_modules.sh
source "$root/tools/bench/common/bundle_page_modules.sh"
cd "$root"
[[ -f web/build/index.html ]] || bash tools/build/20-web.sh
work="$(mktemp -d "${TMPDIR:-/tmp}/tavelo-library-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

if [[ -x build/native/src/tavelo-player ]]; then
  TAVELO_PLAYER_BIN="${TAVELO_PLAYER_BIN:-$root/build/native/src/tavelo-player}" xvfb-run -a -s "-screen 0 1600x1000x24" \
    node tools/bench/library/host_scan.mjs "${part#--}"
else
  echo "[bench library] desktop host scan not measured: no native build (tools/build/30-native.sh)"
fi
[[ "$part" == all ]] || exit 0
node tools/bench/library/web_scan.mjs

# 2. Grouping: the page's module bundled for node. Distinct titles (5,000 and 20,000) and titles in
#    series of 20 (5,000 in 250, 20,000 in 1,000), in shuffled order; the time should grow at most
#    as n log n does, so each growth ratio is printed beside n log n's. The plain definition (each
#    title against the first member of every group) is timed at 2,000 distinct titles beside it.
bundle_page_modules "$work" grouping.mjs <<TS
export { groupSeries, seriesSignature, signatureSimilarity, tokenizeTitle } from '$web/src/lib/library/series_grouping.ts';
TS
node --input-type=module -e "
  const { groupSeries, seriesSignature, signatureSimilarity, tokenizeTitle } = await import(process.argv[1] + '/dist/grouping.mjs');
  // Made-up words of 4 to 9 letters from a seeded generator: titles share letters and bigrams
  // as real ones do, but each title is its own series.
  let seed = 42;
  const next = () => { seed = (seed + 0x6d2b79f5) | 0; let t = Math.imul(seed ^ (seed >>> 15), 1 | seed); t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t; return ((t ^ (t >>> 14)) >>> 0) / 4294967296; };
  // Letters drawn by their frequency in English text.
  const letters = 'eeeeeeeeeeeetttttttttaaaaaaaaoooooooiiiiiiinnnnnnnsssssshhhhhhrrrrrrddddllllcccuuummmwwffggyyppbbvkjxqz';
  const vocabulary = Array.from({ length: 6000 }, () => {
    let text = ''; const length = 4 + Math.floor(next() * 6);
    for (let i = 0; i < length; i++) text += letters[Math.floor(next() * letters.length)];
    return text[0].toUpperCase() + text.slice(1);
  });
  const word = (n) => vocabulary[n % vocabulary.length];
  const entry = (name, addedAt) => ({ name, path: 'Lib/' + name, addedAt, fileHndl: null, file: null,
    requiresRelink: false, isAudio: false, fileKey: name, isNativePath: false });
  const shuffle = (media) => { for (let i = media.length - 1; i > 0; i--) { const j = (i * 7919) % (i + 1); [media[i], media[j]] = [media[j], media[i]]; } return media; };
  // Distinct titles: two made-up words each, release tags on some, no episode numbers shared.
  const distinct = (count) => shuffle(Array.from({ length: count }, (_, i) =>
    entry((i % 2 ? '[Grp] ' : '') + (i % 5 ? '' : 'The ') + word(Math.floor(next() * 6000)) + ' ' + word(Math.floor(next() * 6000)) + (i % 4 ? ' ' + word(Math.floor(next() * 6000)) : '') + (i % 3 ? ' (1080p).mkv' : '.mp4'), i)));
  const series = (count, episodes) => shuffle(Array.from({ length: count * episodes }, (_, i) => {
    const s = Math.floor(i / episodes);
    return entry((s % 2 ? '[Grp] ' : '') + word(s * 7 + 1) + ' ' + word(s * 13 + 5) + ' - ' + String(i % episodes + 1).padStart(2, '0') + (s % 3 ? ' (1080p) [ABCD1234].mkv' : '.mp4'), i);
  }));
  const best = (run, times = 3) => { let ms = Infinity, out; for (let i = 0; i < times; i++) { const t = performance.now(); out = run(); ms = Math.min(ms, performance.now() - t); } return { ms, out }; };
  const plain = (media) => {
    const groups = [];
    for (const m of media) {
      const sig = seriesSignature(tokenizeTitle(m.name)); const joined = sig.join(' ');
      const g = groups.find((c) => (joined !== '' && c.joined === joined) || signatureSimilarity(c.sig, sig) >= 0.6);
      if (g) g.n++; else groups.push({ sig, joined, n: 1 });
    }
    return groups.length;
  };
  const report = (label, media) => {
    const { ms, out } = best(() => groupSeries(media, 'name-asc'));
    console.log('[bench library] groupSeries of ' + label + ': ' + out.length + ' items in ' + ms.toFixed(0) + ' ms (' + (1000 * ms / media.length).toFixed(1) + ' us per title)');
    return ms;
  };
  const small = distinct(2000);
  const at2k = report('2,000 distinct titles', small);
  const at5k = report('5,000 distinct titles', distinct(5000));
  const at20k = report('20,000 distinct titles', distinct(20000));
  const series5k = report('5,000 titles in 250 series of 20', series(250, 20));
  const series20k = report('20,000 titles in 1,000 series of 20', series(1000, 20));
  const nLogN = (20000 * Math.log(20000)) / (5000 * Math.log(5000));
  const growth = (label, from, to) => console.log('[bench library] growth ' + label + ' 5,000 -> 20,000: x' + (to / from).toFixed(2) +
    ' for x4 titles (n log n: x' + nLogN.toFixed(2) + ', linear: x4)');
  growth('distinct titles', at5k, at20k);
  growth('titles in series', series5k, series20k);
  const { ms: plainMs } = best(() => plain(small), 1);
  console.log('[bench library] plain definition at 2,000 distinct titles: ' + plainMs.toFixed(0) + ' ms; indexed/plain = ' + (at2k / plainMs).toFixed(3));
" "$work"
