#!/usr/bin/env bash
# Media library benchmarks:
#  1. a generated tree of 20,000 files in 2,000 folders added through the sidebar, in the real
#     host under Xvfb (fs plug-in) and on the website in Chromium (origin-private folder): files
#     per second and the time to the first rows shown, beside a plain recursive walk of the same
#     tree in node (ratio scan/walk);
#  2. series grouping of 5,000 titles.
# Needs the page build (web/build) and, for the host figures, the native build.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
web="$root/web"
# shellcheck source=common/bundle_page_modules.sh
source "$root/tools/bench/common/bundle_page_modules.sh"
cd "$root"
[[ -f web/build/index.html ]] || bash tools/build/20-web.sh
work="$(mktemp -d "${TMPDIR:-/tmp}/tavelo-library-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The desktop road answered the folder dialog by standing in for the page's fetch of ipc://; the
# page now calls over the page channel, which page script cannot stand in for, and driving the
# chooser with xdotool picks the tree reliably only by hand. Set TAVELO_BENCH_HOST_SCAN=1 to run it
# with an ipc://-only host (no web-extensions/ folder beside the executable).
if [[ "${TAVELO_BENCH_HOST_SCAN:-0}" == 1 && -x build/native/src/tavelo-player ]]; then
  TAVELO_PLAYER_BIN="$root/build/native/src/tavelo-player" xvfb-run -a -s "-screen 0 1600x1000x24" \
    node tools/bench/library/host_scan.mjs
else
  echo "[bench library] desktop host scan not measured here (see the comment in tools/bench/60-library.sh)"
fi
node tools/bench/library/web_scan.mjs

# 2. Grouping: the page's module bundled for node, 250 series of 20 episodes in shuffled order.
bundle_page_modules "$work" grouping.mjs <<TS
export { groupSeries } from '$web/src/lib/library/series_grouping.ts';
TS
node --input-type=module -e "
  const { groupSeries } = await import(process.argv[1] + '/dist/grouping.mjs');
  // Distinct made-up titles (syllables), with and without release tags.
  const syllables = ['ka', 'lo', 'mi', 'ren', 'tu', 'sa', 'vel', 'dor', 'qui', 'zan'];
  const word = (n, shift) => syllables[n % 10] + syllables[(Math.floor(n / 10) + shift) % 10] + syllables[(Math.floor(n / 100) + 2 * shift) % 10];
  const media = [];
  for (let series = 0; series < 250; series++) {
    const title = word(series, 0) + ' ' + word(series * 7 + 3, 1);
    for (let episode = 1; episode <= 20; episode++) {
      const name = (series % 2 ? '[Grp] ' : '') + title + ' - ' + String(episode).padStart(2, '0') +
        (series % 3 ? ' (1080p) [ABCD1234].mkv' : '.mp4');
      media.push({ name, path: 'Lib/' + name, addedAt: series * 100 + episode, fileHndl: null, file: null,
        requiresRelink: false, isAudio: false, fileKey: name, isNativePath: false });
    }
  }
  for (let i = media.length - 1; i > 0; i--) { const j = (i * 7919) % (i + 1); [media[i], media[j]] = [media[j], media[i]]; }
  let best = Infinity, items = 0;
  for (let run = 0; run < 3; run++) {
    const start = performance.now();
    items = groupSeries(media, 'name-asc').length;
    best = Math.min(best, performance.now() - start);
  }
  console.log('[bench library] groupSeries of ' + media.length + ' titles (250 series of 20): ' + items + ' items in ' + best.toFixed(0) + ' ms');
" "$work"
