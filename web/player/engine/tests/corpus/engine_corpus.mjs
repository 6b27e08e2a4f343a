// Every media file of the corpus through the WebAssembly engine in node (engine_corpus_file.mjs,
// one child process per file). A file passes when nothing hangs, traps or throws, when the engine
// decodes picture and sound wherever Debian's ffmpeg decodes them in the first two seconds, when
// both seeks either land and decode on or answer an error code, and when a file ffmpeg cannot decode
// either gets a clear open error or decodes nothing without failing.
import { fileURLToPath } from 'node:url';

import { corpusFiles, ffmpegReference, printTable, runEach } from '../../../../../tools/corpus/corpus.mjs';

const worker = fileURLToPath(new URL('engine_corpus_file.mjs', import.meta.url));

function verdict(reference, run) {
  if (run.code === 'timeout') return [false, 'hang: no answer within the time limit'];
  const r = run.value;
  if (!r) return [false, `crashed (exit ${run.code}): ${run.stderr.split('\n').filter(Boolean).pop() ?? ''}`];
  const decodable = reference.video > 0 || reference.audio > 0;
  if (r.error?.startsWith('threw:')) return [false, r.error];
  if (r.error) return [!decodable, `open error "${r.error}"${decodable ? ' (ffmpeg decodes it)' : ''}`];
  const problems = [];
  const parts = [];
  if (r.video) parts.push(`${r.video.codec} ${r.video.frames ?? 0}f${r.video.enabled ? '' : ' (no decoder)'}`);
  if (r.audio) parts.push(`${r.audio.codec} ${r.audio.samples ?? 0}s${r.audio.enabled ? '' : ' (no decoder)'}`);
  if (reference.video > 0 && !(r.video?.frames > 0)) problems.push(`no picture (ffmpeg: ${reference.video} frames)`);
  if (reference.audio > 0 && !(r.audio?.samples > 0)) problems.push(`no sound (ffmpeg: ${reference.audio} frames)`);
  for (const seek of r.seeks) {
    const label = `seek ${seek.fraction * 100}%`;
    if (seek.code < 0) {
      parts.push(`${label}: error ${seek.code}`);
      continue;
    }
    // Decoding goes on after the seek (a stream may have nothing left past the target).
    if (decodable && !(seek.video > 0) && !(seek.audio > 0)) problems.push(`${label}: nothing decoded after it`);
    else parts.push(`${label}: ${seek.video}f ${seek.audio}s`);
  }
  if (r.readErrors.length) parts.push(`demuxer error ${r.readErrors[0]}`);
  if (r.encrypted) parts.push('encrypted');
  if (!decodable && problems.length === 0) parts.push('ffmpeg decodes none of it either');
  return [problems.length === 0, [...problems, ...parts].join('; ')];
}

export async function runEngineCorpus() {
  const files = corpusFiles('media');
  const [references, runs] = await Promise.all([
    Promise.all(files.map((f) => ffmpegReference(f))),
    runEach(files, worker, { parallel: 3, timeout: 120_000 }),
  ]);
  const rows = files.map((file, i) => {
    const [ok, detail] = verdict(references[i], runs.get(file));
    return { file, ok, detail };
  });
  return printTable('engine', 'corpus engine (wasm in node)', rows);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  runEngineCorpus().then(({ unexpected }) => { process.exitCode = unexpected ? 1 : 0; });
}
