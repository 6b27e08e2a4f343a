// The corpus stage: every media file through the WebAssembly engine in node and the playback
// component in Chromium, every subtitle file through the page's readers; one table per road, then
// the stage's own closing line. Fails on a failure not listed in known-failures.tsv.
import { runComponentCorpus } from '../../e2e/web/corpus/component_corpus.mjs';
import { runSubtitleCorpus } from '../../e2e/web/corpus/subtitle_corpus.mjs';
import { runEngineCorpus } from '../../web/player/engine/tests/corpus/engine_corpus.mjs';

const results = [];
for (const road of [runEngineCorpus, runComponentCorpus, runSubtitleCorpus]) results.push(await road());
const sum = (key) => results.reduce((total, r) => total + r[key], 0);
const unexpected = sum('unexpected');
if (unexpected) console.log(`\n[corpus] ${unexpected} failure(s) not listed in tools/corpus/known-failures.tsv`);
console.log(`corpus: ${sum('passed')} passed, ${sum('failed')} failed`);
process.exitCode = unexpected ? 1 : 0;
